#ifndef _WIN32
// The tee on POSIX: a pipe in place of the descriptor, and a reader thread
// that waits in poll() on the pipe and on a control pipe through which sync()
// and the destructor reach it.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/fd_tee.h"

namespace tessaro {

struct FdTee::Impl {
  int fd = -1;
  int orig = -1;  // a copy of what fd pointed to, -1 when it was closed
  int rd = -1;    // the pipe's read end (non-blocking)
  int ctl_rd = -1, ctl_wr = -1;
  Sink sink;
  Drained drained;
  std::thread reader;

  std::mutex m;
  std::condition_variable cv;
  uint64_t requested = 0;  // sync tickets handed out
  uint64_t done = 0;       // tickets served
  bool stop = false;
  bool alive = true;

  void pass(const char* data, size_t n);
  // Reads what the pipe holds now; false at end of file.
  bool drain(std::vector<char>& buf);
  void run();
};

namespace {

// Moves a descriptor above the standard ones (so a closed standard
// descriptor stays closed) and marks it close-on-exec; -1 on failure.
int lift(int f) {
  if (f < 0) return -1;
  const int g = fcntl(f, F_DUPFD_CLOEXEC, 3);
  close(f);
  return g;
}

void write_all(int fd, const char* data, size_t n) {
  while (n > 0) {
    const ssize_t w = write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;  // the original target is gone: the sink still gets the bytes
    }
    data += w;
    n -= size_t(w);
  }
}

void flush_stream(int fd) {
  if (fd == 1) std::fflush(stdout);
  if (fd == 2) std::fflush(stderr);
}

}  // namespace

void FdTee::Impl::pass(const char* data, size_t n) {
  if (orig >= 0) write_all(orig, data, n);
  try {
    if (sink) sink(std::string_view(data, n));
  } catch (...) {
    // A failing consumer must not stop the stream from being passed on.
  }
}

bool FdTee::Impl::drain(std::vector<char>& buf) {
  for (;;) {
    const ssize_t n = read(rd, buf.data(), buf.size());
    if (n > 0) {
      pass(buf.data(), size_t(n));
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    return true;  // EAGAIN: empty for now
  }
}

void FdTee::Impl::run() {
  std::vector<char> buf(size_t(1) << 16);
  pollfd fds[2] = {{rd, POLLIN, 0}, {ctl_rd, POLLIN, 0}};
  for (;;) {
    const int r = poll(fds, 2, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents && !drain(buf)) fds[0].fd = -1;  // every writer closed: wait for control only
    if (fds[1].revents == 0) continue;
    char c[64];
    while (read(ctl_rd, c, sizeof c) > 0) {
    }
    uint64_t ticket = 0;
    bool last = false;
    {
      std::lock_guard<std::mutex> lock(m);
      ticket = requested;
      last = stop;
    }
    // Everything written before the ticket was taken is in the pipe now.
    if (fds[0].fd >= 0 && !drain(buf)) fds[0].fd = -1;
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
  }
  std::lock_guard<std::mutex> lock(m);
  alive = false;
  cv.notify_all();
}

std::unique_ptr<FdTee> FdTee::start(int fd, Sink sink, Drained drained) {
  auto s = std::make_unique<Impl>();
  s->fd = fd;
  s->sink = std::move(sink);
  s->drained = std::move(drained);
  flush_stream(fd);
  const bool was_open = fcntl(fd, F_GETFD) != -1;
  if (was_open) {
    s->orig = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (s->orig < 0) return nullptr;
  } else {
    // Hold the slot, so neither pipe lands on it.
    const int n = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (n < 0) return nullptr;
    if (n != fd) {
      dup2(n, fd);
      close(n);
    }
  }
  auto release_slot = [&] {
    if (!was_open) close(fd);
  };
  int p[2], c[2];
  if (pipe(p) != 0) {
    if (s->orig >= 0) close(s->orig);
    release_slot();
    return nullptr;
  }
  if (pipe(c) != 0) {
    close(p[0]);
    close(p[1]);
    if (s->orig >= 0) close(s->orig);
    release_slot();
    return nullptr;
  }
  s->rd = lift(p[0]);
  const int wr = lift(p[1]);
  s->ctl_rd = lift(c[0]);
  s->ctl_wr = lift(c[1]);
  auto fail = [&]() -> std::unique_ptr<FdTee> {
    for (int f : {s->rd, wr, s->ctl_rd, s->ctl_wr, s->orig})
      if (f >= 0) close(f);
    release_slot();
    return nullptr;
  };
  if (s->rd < 0 || wr < 0 || s->ctl_rd < 0 || s->ctl_wr < 0) return fail();
  fcntl(s->rd, F_SETFL, fcntl(s->rd, F_GETFL) | O_NONBLOCK);
  fcntl(s->ctl_rd, F_SETFL, fcntl(s->ctl_rd, F_GETFL) | O_NONBLOCK);
  try {
    Impl* raw = s.get();
    s->reader = std::thread([raw] { raw->run(); });
  } catch (...) {
    return fail();
  }
  // Only now does the descriptor change, so a failure above leaves it alone.
  if (dup2(wr, fd) < 0) {
    close(wr);
    s->stop = true;
    ++s->requested;
    const char q = 'q';
    (void)!write(s->ctl_wr, &q, 1);
    s->reader.join();
    for (int f : {s->rd, s->ctl_rd, s->ctl_wr, s->orig})
      if (f >= 0) close(f);
    release_slot();
    return nullptr;
  }
  close(wr);
  if (fd == 1) std::clearerr(stdout);
  if (fd == 2) std::clearerr(stderr);
  return std::unique_ptr<FdTee>(new FdTee(std::move(s)));
}

FdTee::FdTee(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

void FdTee::sync() {
  Impl& s = *impl_;
  flush_stream(s.fd);
  std::unique_lock<std::mutex> lock(s.m);
  const uint64_t ticket = ++s.requested;
  lock.unlock();
  const char b = 's';
  while (write(s.ctl_wr, &b, 1) < 0 && errno == EINTR) {
  }
  lock.lock();
  s.cv.wait(lock, [&] { return s.done >= ticket || !s.alive; });
}

FdTee::~FdTee() {
  Impl& s = *impl_;
  flush_stream(s.fd);
  // The descriptor points back first, so nothing new enters the pipe but
  // what is already on its way.
  if (s.orig >= 0) {
    dup2(s.orig, s.fd);
  } else {
    close(s.fd);
  }
  {
    std::lock_guard<std::mutex> lock(s.m);
    s.stop = true;
    ++s.requested;
  }
  const char q = 'q';
  while (write(s.ctl_wr, &q, 1) < 0 && errno == EINTR) {
  }
  s.reader.join();
  for (int f : {s.rd, s.ctl_rd, s.ctl_wr, s.orig})
    if (f >= 0) close(f);
}

void FdTee::write_original(std::string_view bytes) {
  if (impl_->orig >= 0) write_all(impl_->orig, bytes.data(), bytes.size());
}

bool FdTee::has_original() const { return impl_->orig >= 0; }
int FdTee::fd() const { return impl_->fd; }

}  // namespace tessaro
#endif
