// The folder browser: the models of a collection and a cursor over them.
//
// A game client keeps each model in a folder of its own. Once a model is
// open, its collection is the set of folders beside the model's folder (the
// "scope"); every such folder that holds an entry file contributes one entry,
// the folder's best entry file. The list is built from the file system once
// per scope; stepping through it only moves the cursor.
//
// Paths are UTF-8. Entry paths carry the file name as found on disk, so they
// open on case-sensitive file systems too; `ext` is always lower case.
// Nothing here throws for file-system trouble: an unreadable folder
// contributes nothing.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessaro {

// Entry file kinds in order of preference: the configuration leads to
// everything, the manifest to mesh and skeleton, the mesh to itself only.
inline constexpr std::array<std::string_view, 3> ENTRY_EXTS = {".ecm", ".smd", ".ski"};

struct ModelEntry {
  std::string path;  // folder joined with the file name as found on disk
  std::string name;  // the stem, as found
  std::string ext;   // the chosen kind, lower case with its dot
};

// One entry per stem among the folder's entry files (stems compared exactly),
// each with its most preferred kind, sorted by name without regard to case
// (ties keep the listing order). Empty when the folder is missing or cannot
// be listed.
std::vector<ModelEntry> list_folder_models(const std::string& dir_path);

// The entry that represents a model folder: the model named like the folder
// (case-insensitively), else the first by name; nullopt when it holds none.
std::optional<ModelEntry> first_entry_in_dir(const std::string& dir_path);

struct SiblingModels {
  std::vector<ModelEntry> entries;
  int index = -1;     // the model's position in `entries`, -1 when not found
  bool flat = false;  // true when the list is the model folder's own models
};

// The entries of the folders beside the model's folder, sorted by name
// without regard to case, and the entry of the model's own folder. When no
// sibling folder holds a model (or the scope cannot be listed), the models of
// the model's folder itself, with the cursor on the model's stem.
SiblingModels list_sibling_models(const std::string& model_path);

// The absolute, lexically normalised form of a path (UTF-8).
std::string absolute_path(const std::string& path);

class FolderBrowser {
 public:
  FolderBrowser() = default;

  // Tells the browser that the model at `path` is open. Rebuilds the list
  // when the model lies in another scope (or the list is empty); otherwise
  // only moves the cursor. Returns the cursor.
  int set_current(const std::string& path);

  int count() const { return int(entries_.size()); }
  // The entry under the cursor, nullopt when the cursor is outside the list.
  std::optional<ModelEntry> current() const;
  // Step the cursor by one, wrapping at both ends; nullopt on an empty list.
  // Without a current entry the base is 0, so next() gives the second entry
  // and prev() the last.
  std::optional<ModelEntry> next() { return step(+1); }
  std::optional<ModelEntry> prev() { return step(-1); }
  // Moves the cursor to idx; an index outside the list returns nullopt and
  // leaves the cursor.
  std::optional<ModelEntry> select(int idx);
  // Entries whose name contains the trimmed query (case-insensitively), with
  // their indices, in list order; a blank query gives every entry.
  std::vector<std::pair<int, ModelEntry>> filtered(std::string_view query) const;

  const std::string& scope_dir() const { return scope_dir_; }
  const std::vector<ModelEntry>& entries() const { return entries_; }
  int index() const { return index_; }
  // Number of full rebuilds so far (each lists the scope and its folders once).
  int rescans() const { return rescans_; }

 private:
  std::optional<ModelEntry> step(int delta);

  std::string scope_dir_;
  std::vector<ModelEntry> entries_;
  // Per entry, what a cursor update matches: the folded folder name, or the
  // folded stem in a flat list.
  std::vector<std::string> keys_;
  int index_ = -1;
  bool flat_ = false;
  int rescans_ = 0;
};

}  // namespace tessaro
