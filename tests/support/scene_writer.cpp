#include "support/scene_writer.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

#include "platform/fs.h"
#include "platform/lookup.h"
#include "support/writer.h"

namespace tessaro::testing {

namespace {
// Distinct between the test processes that run in parallel.
unsigned process_tag() {
  static const unsigned tag = std::random_device{}();
  return tag;
}
std::atomic<int> g_counter{0};
}  // namespace

TempTree::TempTree(const std::string& tag) {
  std::string name =
      "tessaro_" + tag + "_" + std::to_string(process_tag()) + "_" + std::to_string(g_counter++);
  auto p = std::filesystem::temp_directory_path() / fs_path(name);
  std::error_code ec;
  std::filesystem::remove_all(p, ec);
  std::filesystem::create_directories(p);
  root_ = path_utf8(p);
}

TempTree::~TempTree() {
  std::error_code ec;
  std::filesystem::remove_all(fs_path(root_), ec);
}

std::string TempTree::path(const std::string& relative) const { return join_path(root_, relative); }

std::string TempTree::file(const std::string& relative, const std::string& bytes) const {
  return write_file(path(relative), bytes);
}

std::string TempTree::dir(const std::string& relative) const {
  std::filesystem::create_directories(fs_path(path(relative)));
  return path(relative);
}

std::string write_client_tree(const TempTree& tree, const std::string& scope, int folders) {
  std::string root = tree.dir(scope);
  for (int i = 0; i < folders; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "m%05d", i);
    std::string folder = join_path(root, name);
    std::filesystem::create_directories(fs_path(folder));
    for (const char* ext : {".ecm", ".smd", ".ski", ".bon"})
      write_file(join_path(folder, std::string(name) + ext), "x");
  }
  return root;
}

}  // namespace tessaro::testing
