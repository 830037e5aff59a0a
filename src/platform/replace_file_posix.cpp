/*
 * Replaces a file by writing a temporary sibling, syncing it and renaming it over the target, so
 * that whoever opens the path finds the old bytes or the new ones, not a mix. Failures return text
 * naming the caller's path rather than the temporary, which is unlinked on the way out.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/replace_file.h"

namespace tessaro {

namespace {

std::string errno_text(int e, const std::string& path) {
  return os_error_text(std::error_code(e, std::generic_category()), path);
}

bool write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= size_t(n);
  }
  return true;
}

}  // namespace

std::string replace_file(const std::string& path, std::string_view bytes) {
  std::string target = path;
  struct stat lst {};
  if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    // A rename onto a link would replace the link itself, so the file behind it becomes the
    // target. For a dangling link realpath fails and the path stays as given.
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      target = real;
      std::free(real);
    }
  }
  struct stat st {};
  bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists) {
    if (S_ISDIR(st.st_mode)) return errno_text(EISDIR, path);
    // rename asks for write permission on the folder, not on the file, so a read-only file would
    // be replaced without this check.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return errno_text(EACCES, path);
  }
  std::string tmp = target + "." + std::to_string(::getpid()) + ".tmp";
  mode_t mode = exists ? (st.st_mode & 07777) : 0666;
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return errno_text(errno, path);
  auto fail = [&](int e) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return errno_text(e, path);
  };
  // open() applied the umask; an existing file keeps exactly its own bits.
  if (exists && ::fchmod(fd, mode) != 0) return fail(errno);
  if (!write_all(fd, bytes)) return fail(errno);
  if (::fsync(fd) != 0) return fail(errno);
  // fail() would close the descriptor a second time, so this path cleans up by itself.
  if (::close(fd) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return errno_text(e, path);
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return errno_text(e, path);
  }
  return "";
}

}  // namespace tessaro
