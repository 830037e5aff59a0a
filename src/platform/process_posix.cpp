/*
 * Implements the process services with POSIX calls: testing an id, drawing random bytes, and
 * writing a private file that rename() puts in place. Failed calls in write_private_file() become
 * text through describe(), which works from a saved errno.
 */
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/process.h"

namespace tessaro {

namespace {

std::string describe(int e) {
  const char* kind = e == EACCES || e == EPERM ? "PermissionError"
                     : e == ENOENT             ? "FileNotFoundError"
                     : e == EISDIR             ? "IsADirectoryError"
                     : e == ENOTDIR            ? "NotADirectoryError"
                                               : "OSError";
  std::string msg = std::strerror(e);
  std::string quoted;
  for (char c : msg) {
    if (c == '\'' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return std::string(kind) + "(" + std::to_string(e) + ", '" + quoted + "')";
}

bool read_urandom(char* out, size_t n) {
  const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  size_t got = 0;
  while (got < n) {
    const ssize_t r = ::read(fd, out + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += size_t(r);
  }
  ::close(fd);
  return got == n;
}

}  // namespace

uint64_t process_id() { return uint64_t(::getpid()); }

bool process_alive(uint64_t pid) {
  // kill() reads 0 as the caller's own process group and negative ids as groups, so neither may
  // reach it.
  if (pid == 0 || pid > uint64_t(INT32_MAX)) return false;
  // Signal 0 only tests for the process. EPERM means it exists but belongs to another user, so
  // only ESRCH counts as gone.
  return ::kill(pid_t(pid), 0) == 0 || errno != ESRCH;
}

std::optional<std::string> system_random(size_t n) {
  std::string out(n, '\0');
  size_t got = 0;
  while (got < n) {
    const ssize_t r = ::getrandom(out.data() + got, n - got, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += size_t(r);
  }
  // The fallback fills the buffer from the start, replacing whatever part getrandom() delivered.
  if (got == n || read_urandom(out.data(), n)) return out;
  return std::nullopt;
}

std::string write_private_file(const std::string& path, std::string_view bytes) {
  const std::string tmp = path + "." + std::to_string(::getpid()) + ".tmp";
  ::unlink(tmp.c_str());
  // O_EXCL: never write through a link someone left at the temporary name.
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return describe(errno);
  // e is passed by value, so close() and unlink() cannot change the errno being reported.
  auto fail = [&](int e) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return describe(e);
  };
  // The umask can take bits away from the mode given to open(); this sets exactly 0600.
  if (::fchmod(fd, 0600) != 0) return fail(errno);
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t w = ::write(fd, p, left);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return fail(errno);
    p += w;
    left -= size_t(w);
  }
  if (::close(fd) != 0) {
    // The descriptor must not be closed again after a failed close(), so this path does not use
    // fail().
    const int e = errno;
    ::unlink(tmp.c_str());
    return describe(e);
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    const int e = errno;
    ::unlink(tmp.c_str());
    return describe(e);
  }
  return "";
}

}  // namespace tessaro
#endif
