// File system and environment: the small set of services whose behaviour
// differs between Windows and Linux. Paths are UTF-8 strings everywhere in
// this program; the Windows side converts them to wide strings here.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tessaro {

// A UTF-8 path as a filesystem path, and back.
std::filesystem::path fs_path(const std::string& utf8);
std::string path_utf8(const std::filesystem::path& p);

// Reads a whole file; throws IoError with the platform's wording.
std::string read_file(const std::string& path);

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
