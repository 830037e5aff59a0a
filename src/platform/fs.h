// File system and environment: the small set of services whose behaviour
// differs between Windows and Linux. Paths are UTF-8 strings everywhere in
// this program; the Windows side converts them to wide strings here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tessaro {

// A UTF-8 path as a filesystem path, and back.
std::filesystem::path fs_path(const std::string& utf8);
std::string path_utf8(const std::filesystem::path& p);

// Largest file each kind of reader accepts, checked before anything is read.
inline constexpr uint64_t MAX_BINARY_FILE_BYTES = 512ull << 20;  // engine binaries and textures
inline constexpr uint64_t MAX_TEXT_FILE_BYTES = 64ull << 20;     // text documents and fonts
inline constexpr uint64_t MAX_ATLAS_CACHE_BYTES = 128ull << 20;  // the interface font's atlas cache

// Reads a whole regular file of at most `max_bytes`. The file is opened
// without blocking and checked on the opened descriptor (on Windows: its
// handle's type is FILE_TYPE_DISK), so a FIFO, a device or a link to one
// fails at once instead of blocking or reading without end. Throws IoError:
//   [Errno 2] No such file or directory: '<path>'
//   [Errno 21] Is a directory: '<path>'
//   не обычный файл: '<path>'
//   файл слишком велик (<n> байт, предел <max>): '<path>'
std::string read_file(const std::string& path, uint64_t max_bytes = MAX_BINARY_FILE_BYTES);

// The same into an uninitialised buffer of exactly the file's size.
struct FileBytes {
  std::unique_ptr<char[]> data;
  size_t size = 0;
  size_t capacity = 0;  // bytes the block holds
};
FileBytes read_file_bytes(const std::string& path, uint64_t max_bytes);
// The same into `buf`, keeping its block when the file fits in it (a reader
// of many files in a row then writes into memory already mapped). On a
// failure `buf` holds no bytes.
void read_file_bytes_into(const std::string& path, uint64_t max_bytes, FileBytes& buf);

// Value of an environment variable (UTF-8), or nullopt when unset.
std::optional<std::string> get_env(const char* name);

// The user's home folder (USERPROFILE on Windows, HOME elsewhere).
std::string home_dir();

// The full path of the running executable, and the folder that holds it.
std::string exe_path();
std::string exe_dir();

// True when the platform's file system compares names without regard to case.
constexpr bool fs_case_insensitive() {
#ifdef _WIN32
  return true;
#else
  return false;
#endif
}

}  // namespace tessaro
