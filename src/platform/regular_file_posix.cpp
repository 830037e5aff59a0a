#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/io_error.h"
#include "platform/file_writer.h"
#include "platform/regular_file.h"

namespace tessaro {

namespace {

// The checks on what a path names, before and after the open.
void check_kind(const struct stat& st, uint64_t max_bytes, const std::string& path) {
  if (S_ISDIR(st.st_mode)) throw IoError(errno_read_text(EISDIR, path));
  if (!S_ISREG(st.st_mode)) throw IoError(not_regular_text(path));
  if (st.st_size < 0 || uint64_t(st.st_size) > max_bytes)
    throw IoError(too_large_text(uint64_t(st.st_size), max_bytes, path));
}

}  // namespace

RegularFile::RegularFile(const std::string& path, uint64_t max_bytes) : path_(path) {
  // A look before the open spares devices the side effects of being opened;
  // the check on the descriptor afterwards is the one that counts.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) check_kind(st, max_bytes, path);
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw IoError(errno_read_text(errno, path));
  handle_ = fd;
  if (::fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    throw IoError(errno_read_text(e, path));
  }
  try {
    check_kind(st, max_bytes, path);
  } catch (...) {
    ::close(fd);
    throw;
  }
  size_ = size_t(st.st_size);
}

RegularFile::~RegularFile() {
  if (handle_ >= 0) ::close(int(handle_));
}

size_t RegularFile::read(char* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::read(int(handle_), buf + got, n - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      throw IoError(errno_read_text(errno, path_));
    }
    if (r == 0) break;  // the file shrank since it was opened
    got += size_t(r);
  }
  return got;
}

}  // namespace tessaro
#endif
