// Scratch folders (see scratch.h).
#include "support/scratch.h"

#include <atomic>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "platform/fs.h"
#include "platform/lookup.h"
#include "support/writer.h"

namespace tessaro::testing {

// The atomic counter separates calls within one process, from several threads too, and the process
// id separates processes running at once.
std::string scratch_dir(const std::string& tag) {
  static std::atomic<int> counter{0};
#ifdef _WIN32
  const long pid = long(GetCurrentProcessId());
#else
  const long pid = long(getpid());
#endif
  const auto dir = std::filesystem::temp_directory_path() /
                   fs_path("tessaro-" + tag + "-" + std::to_string(pid) + "-" + std::to_string(counter++));
  // Process ids are reused, so a folder of this name may remain from an earlier run; it is cleared
  // to keep the result empty.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return path_utf8(dir);
}

TempTree::TempTree(const std::string& tag) : root_(scratch_dir(tag)) {}

TempTree::~TempTree() {
  // The error_code overload reports failure without throwing, which matters in a destructor; a
  // file still held open may leave the folder behind.
  std::error_code ec;
  std::filesystem::remove_all(fs_path(root_), ec);
}

// With the platform's own separators, as paths the program builds itself.
std::string TempTree::path(const std::string& relative) const {
  return path_utf8(fs_path(join_path(root_, relative)).make_preferred());
}

std::string TempTree::file(const std::string& relative, const std::string& bytes) const {
  return write_file(path(relative), bytes);
}

std::string TempTree::dir(const std::string& relative) const {
  // Missing parents are created too, and an existing folder is left as it is.
  std::filesystem::create_directories(fs_path(path(relative)));
  return path(relative);
}

}  // namespace tessaro::testing
