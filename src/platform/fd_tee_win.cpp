#ifdef _WIN32
// The tee on Windows, through the C runtime's descriptors: an anonymous pipe
// in place of the descriptor, the process's standard handle pointed at it as
// well (code that writes through GetStdHandle is caught too), and a reader
// thread. Anonymous pipes cannot be waited on together with an event, so the
// reader looks at the pipe with PeekNamedPipe and otherwise sleeps on a
// condition variable that sync() and the destructor signal; while idle it
// looks every few milliseconds.
//
// A program built for the Windows subsystem and started without a console
// has no standard descriptors and C streams without one: the stream is then
// given a descriptor (the NUL device) which the pipe replaces, so printf
// reaches the pipe too.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/fd_tee.h"

namespace tessaro {

struct FdTee::Impl {
  int fd = -1;
  int orig = -1;       // a copy of what fd pointed to, -1 when it was closed
  int rd = -1;         // the pipe's read end
  int stream_fd = -1;  // the descriptor given to a C stream that had none
  DWORD std_id = 0;    // STD_OUTPUT_HANDLE or STD_ERROR_HANDLE, 0 for others
  HANDLE old_std = nullptr;
  Sink sink;
  Drained drained;
  std::thread reader;

  std::mutex m;
  std::condition_variable cv;
  uint64_t requested = 0;
  uint64_t done = 0;
  bool stop = false;
  bool alive = true;

  void pass(const char* data, size_t n);
  void run();
};

namespace {

void ignore_invalid_parameter(const wchar_t*, const wchar_t*, const wchar_t*, unsigned, uintptr_t) {}

// Runtime checks of descriptors that may be closed report through the
// invalid-parameter handler, which by default ends the program; while this
// guard lives they only fail.
struct QuietRuntime {
  _invalid_parameter_handler old = _set_invalid_parameter_handler(ignore_invalid_parameter);
  ~QuietRuntime() { _set_invalid_parameter_handler(old); }
};

bool is_open(int fd) {
  const intptr_t h = _get_osfhandle(fd);
  return h != -1 && h != -2 && h != 0;
}

FILE* stream_of(int fd) { return fd == 1 ? stdout : fd == 2 ? stderr : nullptr; }

// A copy of f on a descriptor above the standard ones; closes f.
int lift(int f) {
  if (f < 0) return -1;
  std::vector<int> low;
  int g = f;
  while (g >= 0 && g <= 2) {
    low.push_back(g);
    g = _dup(g);
  }
  for (int l : low) _close(l);
  return g;
}

void write_all(int fd, const char* data, size_t n) {
  while (n > 0) {
    const unsigned chunk = unsigned(n > (1u << 30) ? (1u << 30) : n);
    const int w = _write(fd, data, chunk);
    if (w <= 0) return;
    data += w;
    n -= size_t(w);
  }
}

}  // namespace

void FdTee::Impl::pass(const char* data, size_t n) {
  if (orig >= 0) write_all(orig, data, n);
  try {
    if (sink) sink(std::string_view(data, n));
  } catch (...) {
  }
}

void FdTee::Impl::run() {
  std::vector<char> buf(size_t(1) << 16);
  const HANDLE h = HANDLE(_get_osfhandle(rd));
  unsigned idle = 0;
  for (;;) {
    uint64_t ticket = 0;
    bool last = false;
    {
      std::lock_guard<std::mutex> lock(m);
      ticket = requested;
      last = stop;
    }
    // Taken after the ticket: an empty pipe now means that everything
    // written before the ticket has been passed on.
    DWORD avail = 0;
    if (!PeekNamedPipe(h, nullptr, 0, nullptr, &avail, nullptr)) avail = 0;
    if (avail > 0) {
      DWORD got = 0;
      const DWORD want = avail < DWORD(buf.size()) ? avail : DWORD(buf.size());
      if (ReadFile(h, buf.data(), want, &got, nullptr) && got > 0) pass(buf.data(), got);
      idle = 0;
      continue;
    }
    if (ticket > done) {
      try {
        if (drained) drained();
      } catch (...) {
      }
      {
        std::lock_guard<std::mutex> lock(m);
        done = ticket;
      }
      cv.notify_all();
      if (last) break;
      continue;
    }
    std::unique_lock<std::mutex> lock(m);
    cv.wait_for(lock, std::chrono::milliseconds(idle < 100 ? 1 : 10), [&] { return requested > ticket; });
    ++idle;
  }
  std::lock_guard<std::mutex> lock(m);
  alive = false;
  cv.notify_all();
}

std::unique_ptr<FdTee> FdTee::start(int fd, Sink sink, Drained drained) {
  QuietRuntime quiet;
  auto s = std::make_unique<Impl>();
  s->fd = fd;
  s->sink = std::move(sink);
  s->drained = std::move(drained);
  s->std_id = fd == 1 ? STD_OUTPUT_HANDLE : fd == 2 ? STD_ERROR_HANDLE : 0;
  FILE* stream = stream_of(fd);
  if (stream) std::fflush(stream);

  const bool was_open = is_open(fd);
  if (was_open) {
    s->orig = lift(_dup(fd));
    if (s->orig < 0) return nullptr;
  } else {
    // Hold the slot, so the pipe does not land on it.
    const int n = _open("NUL", _O_WRONLY | _O_BINARY);
    if (n < 0) return nullptr;
    if (n != fd) {
      _dup2(n, fd);
      _close(n);
    }
  }
  auto release_slot = [&] {
    if (!was_open) _close(fd);
  };
  int p[2];
  if (_pipe(p, 1 << 16, _O_BINARY | _O_NOINHERIT) != 0) {
    if (s->orig >= 0) _close(s->orig);
    release_slot();
    return nullptr;
  }
  s->rd = lift(p[0]);
  const int wr = lift(p[1]);
  if (s->rd < 0 || wr < 0) {
    for (int f : {s->rd, wr, s->orig})
      if (f >= 0) _close(f);
    release_slot();
    return nullptr;
  }
  try {
    Impl* raw = s.get();
    s->reader = std::thread([raw] { raw->run(); });
  } catch (...) {
    for (int f : {s->rd, wr, s->orig})
      if (f >= 0) _close(f);
    release_slot();
    return nullptr;
  }
  _dup2(wr, fd);
  // A C stream without a descriptor (no console) gets one, on the pipe too.
  if (stream && _fileno(stream) < 0 && std::freopen("NUL", "wb", stream)) {
    const int k = _fileno(stream);
    if (k >= 0 && k != fd) {
      _dup2(wr, k);
      s->stream_fd = k;
    }
  }
  if (stream) std::clearerr(stream);
  _close(wr);
  if (s->std_id) {
    s->old_std = GetStdHandle(s->std_id);
    SetStdHandle(s->std_id, HANDLE(_get_osfhandle(fd)));
  }
  return std::unique_ptr<FdTee>(new FdTee(std::move(s)));
}

FdTee::FdTee(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

void FdTee::sync() {
  Impl& s = *impl_;
  if (FILE* stream = stream_of(s.fd)) std::fflush(stream);
  std::unique_lock<std::mutex> lock(s.m);
  const uint64_t ticket = ++s.requested;
  s.cv.notify_all();
  s.cv.wait(lock, [&] { return s.done >= ticket || !s.alive; });
}

FdTee::~FdTee() {
  QuietRuntime quiet;
  Impl& s = *impl_;
  if (FILE* stream = stream_of(s.fd)) std::fflush(stream);
  if (s.std_id) SetStdHandle(s.std_id, s.old_std);
  if (s.orig >= 0) {
    _dup2(s.orig, s.fd);
  } else {
    _close(s.fd);
  }
  if (s.stream_fd >= 0) {
    const int n = _open("NUL", _O_WRONLY | _O_BINARY);
    if (n >= 0) {
      _dup2(n, s.stream_fd);
      _close(n);
    }
  }
  {
    std::lock_guard<std::mutex> lock(s.m);
    s.stop = true;
    ++s.requested;
  }
  s.cv.notify_all();
  s.reader.join();
  for (int f : {s.rd, s.orig})
    if (f >= 0) _close(f);
}

void FdTee::write_original(std::string_view bytes) {
  if (impl_->orig >= 0) write_all(impl_->orig, bytes.data(), bytes.size());
}

bool FdTee::has_original() const { return impl_->orig >= 0; }
int FdTee::fd() const { return impl_->fd; }

}  // namespace tessaro
#endif
