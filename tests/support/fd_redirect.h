// Descriptor plumbing for the tests of the descriptor tees: pointing a
// standard descriptor at a file or closing it for the length of a test, and
// writing to a descriptor directly, as a library would.
#pragma once

#include <string>
#include <string_view>

namespace tessaro {

// Points `fd` at a new file `path` (or closes it when `path` is empty) and
// puts it back as it was when destroyed.
class FdRedirect {
 public:
  FdRedirect(int fd, const std::string& path);
  ~FdRedirect();
  FdRedirect(const FdRedirect&) = delete;
  FdRedirect& operator=(const FdRedirect&) = delete;

 private:
  int fd_;
  int saved_ = -1;
};

// write() straight to the descriptor, all of `bytes`; false on failure.
bool write_fd(int fd, std::string_view bytes);
// True when the descriptor is open.
bool fd_is_open(int fd);
// The process's resident memory in bytes, 0 where the platform does not say.
size_t resident_bytes();

}  // namespace tessaro
