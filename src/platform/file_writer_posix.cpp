#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/file_writer.h"

namespace tessaro {

namespace {

std::string errno_text(int e, const std::string& path) {
  return os_error_text(std::error_code(e, std::generic_category()), path);
}

// Creates a file that did not exist under `base` + `suffix`, or under
// `base` + `suffix` + "-2", "-3", ... when an earlier run left one behind.
// Only a file made here is ever removed by the writer.
int create_exclusive(const std::string& base, const std::string& suffix, mode_t mode, std::string& made,
                     int& err) {
  for (int n = 1; n <= 100; ++n) {
    std::string name = base + suffix + (n == 1 ? std::string() : "-" + std::to_string(n));
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) {
      made = name;
      return fd;
    }
    if (errno == EINTR) {
      --n;
      continue;
    }
    if (errno != EEXIST) break;
  }
  err = errno;
  return -1;
}

// Gives the finished file `from` the name `to` unless `to` exists. The
// rename with RENAME_NOREPLACE is atomic; file systems without it get a
// hard link, which fails on an existing name just as well.
int publish_without_replacing(const std::string& from, const std::string& to) {
#ifdef __linux__
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
#endif
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

}  // namespace

std::string FileWriter::open(const std::string& path, WriteMode mode) {
  abort();
  mode_ = mode;
  path_ = path;
  target_ = path;
  error_.clear();
  name_taken_ = false;
  mode_t file_mode = 0666;
  bool keep_mode = false;
  if (mode == WriteMode::replace) {
    struct stat lst {};
    if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
      char* real = ::realpath(path.c_str(), nullptr);
      if (!real) return error_ = errno_text(errno, path);
      target_ = real;
      std::free(real);
    }
    struct stat st {};
    if (::stat(target_.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) return error_ = errno_text(EISDIR, path);
      if (!S_ISREG(st.st_mode)) return error_ = not_regular_text(path);
      if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return error_ = errno_text(EACCES, path);
      file_mode = st.st_mode & 07777;
      keep_mode = true;
    }
  }
  int err = 0;
  const std::string suffix = mode == WriteMode::replace ? "." + std::to_string(::getpid()) + ".tmp"
                                                        : ".part-" + std::to_string(::getpid());
  int fd = create_exclusive(target_, suffix, file_mode, temp_, err);
  if (fd < 0) return error_ = errno_text(err, path);
  handle_ = fd;
  // open() applied the umask; an existing file keeps exactly its own bits.
  if (keep_mode && ::fchmod(fd, file_mode) != 0) fail(errno_text(errno, path));
  return error_;
}

bool FileWriter::write(std::string_view bytes) {
  if (handle_ == INVALID) {
    if (error_.empty()) error_ = errno_text(EBADF, path_);
    return false;
  }
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(int(handle_), p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno_text(errno, path_));
      return false;
    }
    p += n;
    left -= size_t(n);
  }
  return true;
}

std::string FileWriter::commit() {
  if (handle_ == INVALID) {
    if (error_.empty()) error_ = errno_text(EBADF, path_);
    return error_;
  }
  int fd = int(std::exchange(handle_, INVALID));
  int e = ::fsync(fd) != 0 ? errno : 0;
  // close() reports the write errors of file systems that defer them.
  if (::close(fd) != 0 && e == 0) e = errno;
  if (e == 0) {
    if (mode_ == WriteMode::replace) {
      if (::rename(temp_.c_str(), target_.c_str()) != 0) e = errno;
    } else {
      e = publish_without_replacing(temp_, target_);
      name_taken_ = e == EEXIST;
    }
  }
  if (e != 0) {
    ::unlink(temp_.c_str());
    error_ = errno_text(e, path_);
  }
  temp_.clear();
  return error_;
}

std::string FileWriter::commit_as(const std::string& path) {
  if (mode_ != WriteMode::create_new && error_.empty()) fail(errno_text(EINVAL, path));
  if (!error_.empty()) {
    close_and_remove();
    return error_;
  }
  if (handle_ != INVALID) {
    int fd = int(std::exchange(handle_, INVALID));
    int e = ::fsync(fd) != 0 ? errno : 0;
    if (::close(fd) != 0 && e == 0) e = errno;
    if (e != 0) {
      fail(errno_text(e, path_));
      return error_;
    }
  } else if (temp_.empty()) {
    return error_ = errno_text(EBADF, path_);
  }
  int e = publish_without_replacing(temp_, path);
  name_taken_ = e == EEXIST;
  if (e == 0) {
    temp_.clear();
    return {};
  }
  if (name_taken_) return errno_text(e, path);  // the temporary file waits for the next name
  fail(errno_text(e, path));
  return error_;
}

void FileWriter::close_and_remove() {
  if (handle_ != INVALID) ::close(int(std::exchange(handle_, INVALID)));
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

}  // namespace tessaro
#endif
