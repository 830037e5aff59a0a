/*
 * Swaps a descriptor for a file, or closes it, by keeping a duplicate of the old one and copying
 * that back on destruction. Both ends flush the C streams first, so buffered text lands on the
 * side of the switch where it was written. The Windows half also replaces the CRT's
 * invalid-parameter handler around calls that may meet a closed descriptor; POSIX calls simply
 * return an error there.
 */
#include "support/fd_redirect.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace tessaro {

#ifdef _WIN32
namespace {
// Does nothing, so a CRT call on a closed descriptor returns its error instead of ending the
// process.
void quiet(const wchar_t*, const wchar_t*, const wchar_t*, unsigned, uintptr_t) {}

// A copy of fd above the standard descriptors, so it takes no free slot of
// theirs; -1 when fd is closed.
int dup_high(int fd) {
  // Copies that land on 0 to 2 are held until one lands higher, then released. With 0 closed and
  // fd 1, the first copy is 0; holding it makes the next one 3 or more, and 0 is free again
  // afterwards.
  std::vector<int> low;
  int g = _dup(fd);
  while (g >= 0 && g <= 2) {
    low.push_back(g);
    g = _dup(fd);
  }
  for (int l : low) _close(l);
  return g;
}
}  // namespace

FdRedirect::FdRedirect(int fd, const std::string& path) : fd_(fd) {
  std::fflush(nullptr);
  auto old = _set_invalid_parameter_handler(quiet);
  saved_ = dup_high(fd);
  if (path.empty()) {
    _close(fd);
  } else {
    const int f = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
    _dup2(f, fd);
    _close(f);
  }
  _set_invalid_parameter_handler(old);
}

FdRedirect::~FdRedirect() {
  std::fflush(nullptr);
  auto old = _set_invalid_parameter_handler(quiet);
  // A saved_ of -1 means fd was closed at construction, so closing it again is what restores it.
  if (saved_ >= 0) {
    _dup2(saved_, fd_);
    _close(saved_);
  } else {
    _close(fd_);
  }
  _set_invalid_parameter_handler(old);
}

bool write_fd(int fd, std::string_view bytes) {
  return _write(fd, bytes.data(), unsigned(bytes.size())) == int(bytes.size());
}

bool fd_is_open(int fd) {
  auto old = _set_invalid_parameter_handler(quiet);
  const intptr_t h = _get_osfhandle(fd);
  _set_invalid_parameter_handler(old);
  return h != -1 && h != -2;
}

size_t resident_bytes() { return 0; }
#else
FdRedirect::FdRedirect(int fd, const std::string& path) : fd_(fd) {
  std::fflush(nullptr);
  // Asks for the lowest free number from 3 up, which does the work of dup_high in one call; a
  // closed fd gives -1.
  saved_ = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (path.empty()) {
    close(fd);
  } else {
    const int f = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    dup2(f, fd);
    close(f);
  }
}

FdRedirect::~FdRedirect() {
  std::fflush(nullptr);
  if (saved_ >= 0) {
    dup2(saved_, fd_);
    close(saved_);
  } else {
    close(fd_);
  }
}

bool write_fd(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // write may take only part of the bytes, so the next call goes on from done.
    const ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
    if (w <= 0) return false;
    done += size_t(w);
  }
  return true;
}

bool fd_is_open(int fd) { return fcntl(fd, F_GETFD) != -1; }

size_t resident_bytes() {
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  unsigned long size = 0, rss = 0;
  // The second number in statm is the resident size in pages, hence the page-size factor.
  const int n = std::fscanf(f, "%lu %lu", &size, &rss);
  std::fclose(f);
  return n == 2 ? size_t(rss) * size_t(sysconf(_SC_PAGESIZE)) : 0;
}
#endif

}  // namespace tessaro
