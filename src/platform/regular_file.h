// An open regular file for reading, the platform half of read_file (fs.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tessaro {

class RegularFile {
 public:
  // Opens without blocking and checks the opened file: a regular file of at
  // most `max_bytes`. Throws IoError with the texts listed at read_file.
  RegularFile(const std::string& path, uint64_t max_bytes);
  ~RegularFile();
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;

  // The size found when the file was opened.
  size_t size() const { return size_; }
  // Reads up to n bytes, fewer only at the end of the file; throws IoError.
  size_t read(char* buf, size_t n);

 private:
  intptr_t handle_ = -1;  // a file descriptor, or a Windows HANDLE
  std::string path_;
  size_t size_ = 0;
};

// The texts of read_file's failures.
std::string errno_read_text(int e, const std::string& path);
std::string too_large_text(uint64_t size, uint64_t max_bytes, const std::string& path);

}  // namespace tessaro
