// Scratch folders for tests, benchmarks and fuzz seeds.
#pragma once

#include <string>

namespace tessaro::testing {

// A fresh, empty folder under the system's temporary folder, unique to this
// process and call (tests run in parallel processes), named after `tag`.
// It stays until something removes it.
std::string scratch_dir(const std::string& tag);

// A scratch_dir removed with everything in it on destruction.
class TempTree {
 public:
  explicit TempTree(const std::string& tag);
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& root() const { return root_; }
  // root/relative (relative uses '/'; the result the platform's separators).
  std::string path(const std::string& relative) const;
  // Writes a file (creating its folders) and returns its path.
  std::string file(const std::string& relative, const std::string& bytes = "x") const;
  // Creates a folder and returns its path.
  std::string dir(const std::string& relative) const;

 private:
  std::string root_;
};

}  // namespace tessaro::testing
