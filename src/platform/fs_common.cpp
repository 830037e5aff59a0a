/*
 * Converts paths between UTF-8 strings and filesystem paths, and reads whole files through
 * RegularFile, which receives the size limit and supplies the size for the buffer.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/fs.h"
#include "platform/io_error.h"
#include "platform/regular_file.h"

namespace tessaro {

std::filesystem::path fs_path(const std::string& utf8) {
  // The char8_t string makes the path read the bytes as UTF-8; a plain std::string would be taken
  // in the code page on Windows.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string path_utf8(const std::filesystem::path& p) {
  std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

std::string errno_read_text(int e, const std::string& path) {
  return "[Errno " + std::to_string(e) + "] " + std::strerror(e) + ": '" + path + "'";
}

std::string too_large_text(uint64_t size, uint64_t max_bytes, const std::string& path) {
  return "файл слишком велик (" + std::to_string(size) + " байт, предел " + std::to_string(max_bytes) +
         "): '" + path + "'";
}

std::string read_file(const std::string& path, uint64_t max_bytes) {
  RegularFile f(path, max_bytes);
  std::string out(f.size(), '\0');
  out.resize(f.read(out.data(), out.size()));
  return out;
}

FileBytes read_file_bytes(const std::string& path, uint64_t max_bytes) {
  FileBytes out;
  read_file_bytes_into(path, max_bytes, out);
  return out;
}

void read_file_bytes_into(const std::string& path, uint64_t max_bytes, FileBytes& buf) {
  // Cleared before RegularFile can throw, so a failure leaves no bytes but keeps the block for the
  // next file.
  buf.size = 0;
  RegularFile f(path, max_bytes);
  if (!buf.data || buf.capacity < f.size()) {
    // Uninitialised on purpose: the read fills every byte it keeps.
    buf.data.reset();
    // Zeroed before the allocation, so a throwing new leaves no capacity claimed for a freed
    // block.
    buf.capacity = 0;
    buf.data.reset(new char[f.size() > 0 ? f.size() : 1]);
    buf.capacity = f.size() > 0 ? f.size() : 1;
  }
  buf.size = f.read(buf.data.get(), f.size());
}

}  // namespace tessaro
