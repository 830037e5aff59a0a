#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/fs.h"
#include "platform/io_error.h"

namespace tessaro {

std::filesystem::path fs_path(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string path_utf8(const std::filesystem::path& p) {
  std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

std::string read_file(const std::string& path) {
#ifdef _WIN32
  FILE* f = _wfopen(fs_path(path).c_str(), L"rb");
#else
  FILE* f = std::fopen(path.c_str(), "rb");
#endif
  if (!f) {
    int e = errno;
    throw IoError("[Errno " + std::to_string(e) + "] " + std::strerror(e) + ": '" + path + "'");
  }
  std::string out;
  // A regular file is read straight into a string of its size; whatever
  // follows (a file that grew, or a stream without a size) is appended.
  long size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  if (std::fseek(f, 0, SEEK_SET) != 0) size = -1;
  if (size > 0) {
    out.resize(size_t(size));
    out.resize(std::fread(out.data(), 1, out.size(), f));
  }
  char buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  bool err = std::ferror(f) != 0;
  int e = errno;
  std::fclose(f);
  if (err) throw IoError("[Errno " + std::to_string(e) + "] " + std::strerror(e) + ": '" + path + "'");
  return out;
}

}  // namespace tessaro
