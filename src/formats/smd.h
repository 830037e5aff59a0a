// Model manifest reader (.smd).
//
// A manifest names a model's skeleton, mesh and physics file, the folder of
// its animation clips, and its actions. Stored paths are paths of the game's
// client; only their last component is used, looked up beside the manifest
// by the platform's case rule (platform/lookup.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro {

class DirCache;

struct Action {
  std::string name;   // the action's name in the game
  std::string fname;  // clip file name as stored; may be empty or lack ".stck"
};

struct Manifest {
  std::string filepath;  // path of the manifest read
  int version = 0;
  std::string bon_raw, ski_raw, phy_raw, anim_dir_raw;  // as stored, empty when absent
  std::vector<Action> actions;                          // file order
  std::string bon_path;                                 // resolved skeleton path (may not exist)
  std::string ski_path;                                 // resolved mesh path (may not exist)
  std::string anim_dir;                                 // resolved animation folder, or empty

  // The action's clip file: its file name, then its name, each tried in the
  // animation folder and then beside the manifest. Empty when none exists.
  std::string resolve_stck(const Action& action, DirCache* cache = nullptr) const;
};

constexpr size_t SMD_HEADER_SIZE = 88;

class SMD_Manifest {
 public:
  // Reads the file on construction; IoError when it cannot be read.
  explicit SMD_Manifest(const std::string& path);
  // Parses bytes already read; `path` is where the manifest lies (the folder
  // and stem that resolve() uses).
  SMD_Manifest(std::string_view bytes, std::string path);

  // `raw`'s last component in the manifest's folder (`extension`, such as
  // ".bon", appended unless present in any case) when that file exists;
  // otherwise the manifest's stem with the extension in that folder.
  std::string resolve(const std::string& raw, const std::string& extension, DirCache* cache = nullptr) const;
  Manifest to_manifest(DirCache* cache = nullptr) const;

  int version() const { return version_; }

 private:
  void parse(std::string_view bytes);

  std::string path_;
  int version_ = 0;
  std::string bon_raw_, ski_raw_, phy_raw_, anim_dir_raw_;
  std::vector<Action> actions_;
};

// Reads and resolves a manifest; IoError / FormatError on failure.
Manifest load_manifest(const std::string& path);

// Last component of a stored path: surrounding white space and trailing
// separators are trimmed first; slash and backslash both separate.
std::string path_leaf(std::string_view raw);

}  // namespace tessaro
