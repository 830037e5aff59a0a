/*
 * Finds model files on disk and keeps a cursor for moving between them. list_folder_models()
 * reduces a folder to one entry per file stem, first_entry_in_dir() picks one of those, and
 * list_sibling_models() does this for the folders beside the model's own, falling back to a flat
 * list of the model's folder. FolderBrowser caches that result and rescans when the scope changes
 * or its list is empty. A directory that cannot be listed counts as having no models.
 */
#include "scene/browser.h"

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <system_error>
#include <unordered_map>

#include "formats/pw_str.h"
#include "platform/fs.h"
#include "platform/lookup.h"

namespace tessaro {

namespace {

// The position in ENTRY_EXTS doubles as the preference: a lower rank wins when several files share
// a stem. -1 means the file is not a model entry. The extension must already be in lower case.
int entry_rank(const std::string& lower_extension) {
  for (size_t i = 0; i < ENTRY_EXTS.size(); ++i)
    if (ENTRY_EXTS[i] == lower_extension) return int(i);
  return -1;
}

// Sorts by name without regard to case; equal names keep their order.
void sort_by_folded_name(std::vector<ModelEntry>& entries) {
  // Names are folded once each, not at every comparison, and positions are sorted in place of the
  // entries, so each entry is moved just once into its final order.
  std::vector<std::string> keys;
  keys.reserve(entries.size());
  for (const ModelEntry& e : entries) keys.push_back(fold_case(e.name));
  std::vector<size_t> order(entries.size());
  std::iota(order.begin(), order.end(), size_t(0));
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
  std::vector<ModelEntry> sorted;
  sorted.reserve(entries.size());
  for (size_t i : order) sorted.push_back(std::move(entries[i]));
  entries = std::move(sorted);
}

// Stops at one character, so a path that is only "/" survives.
std::string strip_trailing_separators(std::string s) {
  while (s.size() > 1 && (s.back() == '/' || s.back() == '\\')) s.pop_back();
  return s;
}

// Name of the folder that holds an entry, folded for comparison.
std::string folded_folder_of(const ModelEntry& e) { return fold_case(last_component(parent_dir(e.path))); }

// Follows the platform's file name rules, so that a mere change of case does not force a rescan
// where case is ignored.
bool same_scope(const std::string& a, const std::string& b) {
  if (fs_case_insensitive()) return iequals(a, b);
  return a == b;
}

// The model folder and the scope of an absolute model path.
struct Placement {
  std::string model_dir;
  std::string scope;
};

// For /a/hero/body.x the model folder is /a/hero and the scope is /a. Making the path absolute
// first gives a bare file name its real parents.
Placement placement_of(const std::string& model_path) {
  std::filesystem::path p = fs_path(absolute_path(model_path));
  std::filesystem::path dir = p.parent_path();
  return {path_utf8(dir), path_utf8(dir.parent_path())};
}

}  // namespace

// Normalizing works on the text alone, so symbolic links are not resolved and the file need not
// exist. If the absolute form cannot be obtained, the path is normalized as given.
std::string absolute_path(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(fs_path(path), ec);
  if (ec) p = fs_path(path);
  return path_utf8(p.lexically_normal());
}

std::vector<ModelEntry> list_folder_models(const std::string& dir_path) {
  if (dir_path.empty()) return {};
  struct Group {
    std::string stem;
    std::string file;  // the file of the best kind seen so far
    int rank = 0;
  };
  std::vector<Group> groups;  // in order of first appearance in the listing
  std::unordered_map<std::string, size_t> by_stem;
  std::error_code ec;
  std::filesystem::directory_iterator it(fs_path(dir_path), ec), end;
  if (ec) return {};
  for (; it != end; it.increment(ec)) {
    if (ec) return {};
    std::string file = path_utf8(it->path().filename());
    int rank = entry_rank(lower_ext(file));
    if (rank < 0) continue;
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec)) continue;
    std::string s = stem(file);
    // Records the index the new group is about to get, so the push_back below must follow
    // directly. The map copies the stem, which leaves s free to be moved into the group.
    auto [slot, fresh] = by_stem.try_emplace(s, groups.size());
    if (fresh) {
      groups.push_back({std::move(s), std::move(file), rank});
    } else if (Group& g = groups[slot->second]; rank < g.rank) {
      g.file = std::move(file);
      g.rank = rank;
    }
  }
  // A failed increment turns the iterator into the end iterator, so the loop stops without
  // reaching its own check. Testing again here keeps a partial listing from passing as complete.
  if (ec) return {};
  std::vector<ModelEntry> out;
  out.reserve(groups.size());
  for (Group& g : groups)
    out.push_back({join_path(dir_path, g.file), std::move(g.stem), std::string(ENTRY_EXTS[size_t(g.rank)])});
  sort_by_folded_name(out);
  return out;
}

// Prefers the model named like its folder, ignoring case; otherwise takes the first in name order.
std::optional<ModelEntry> first_entry_in_dir(const std::string& dir_path) {
  std::vector<ModelEntry> models = list_folder_models(dir_path);
  if (models.empty()) return std::nullopt;
  std::string own = fold_case(last_component(strip_trailing_separators(dir_path)));
  for (ModelEntry& m : models)
    if (fold_case(m.name) == own) return std::move(m);
  return std::move(models.front());
}

SiblingModels list_sibling_models(const std::string& model_path) {
  Placement at = placement_of(model_path);
  SiblingModels out;
  if (!at.scope.empty() && is_dir(at.scope)) {
    std::error_code ec;
    std::filesystem::directory_iterator it(fs_path(at.scope), ec), end;
    bool failed = bool(ec);
    for (; !failed && it != end; it.increment(ec)) {
      if (ec) {
        failed = true;
        break;
      }
      std::error_code type_ec;
      if (!it->is_directory(type_ec)) continue;
      if (auto e = first_entry_in_dir(path_utf8(it->path()))) out.entries.push_back(std::move(*e));
    }
    // Dropping what was collected sends an interrupted scan to the flat list below.
    if (failed || ec) out.entries.clear();
  }
  if (!out.entries.empty()) {
    sort_by_folded_name(out.entries);
    // Entries are ordered by model name but matched by folder name, because the entry chosen for a
    // folder may be a different model than the one at model_path.
    std::string own = fold_case(last_component(at.model_dir));
    for (size_t i = 0; i < out.entries.size(); ++i)
      if (folded_folder_of(out.entries[i]) == own) {
        out.index = int(i);
        break;
      }
    return out;
  }
  // Reached when the scope is missing or unreadable, or when no folder in it holds a model.
  out.flat = true;
  out.entries = list_folder_models(at.model_dir);
  // Compared by stem, since the listed entry can have another extension than model_path.
  std::string want = fold_case(stem(model_path));
  for (size_t i = 0; i < out.entries.size(); ++i)
    if (fold_case(out.entries[i].name) == want) {
      out.index = int(i);
      break;
    }
  return out;
}

int FolderBrowser::set_current(const std::string& path) {
  Placement at = placement_of(path);
  // Within the same scope only the cursor moves, so files added since the last scan are not
  // noticed.
  if (entries_.empty() || !same_scope(at.scope, scope_dir_)) {
    SiblingModels s = list_sibling_models(path);
    entries_ = std::move(s.entries);
    index_ = s.index;
    flat_ = s.flat;
    scope_dir_ = at.scope;
    // Folded once here, so that moving the cursor in a large scope costs one
    // comparison an entry.
    keys_.clear();
    keys_.reserve(entries_.size());
    for (const ModelEntry& e : entries_) keys_.push_back(flat_ ? fold_case(e.name) : folded_folder_of(e));
    ++rescans_;
    return index_;
  }
  // Within a flat list every entry shares one folder, so matching by folder
  // would always land on the first; the model's stem finds the file itself.
  const std::string want = flat_ ? fold_case(stem(path)) : fold_case(last_component(at.model_dir));
  // If nothing matches, the cursor stays where it was.
  for (size_t i = 0; i < keys_.size(); ++i)
    if (keys_[i] == want) return index_ = int(i);
  return index_;
}

std::optional<ModelEntry> FolderBrowser::current() const {
  if (index_ < 0 || index_ >= count()) return std::nullopt;
  return entries_[size_t(index_)];
}

std::optional<ModelEntry> FolderBrowser::step(int delta) {
  int n = count();
  if (n == 0) return std::nullopt;
  int base = index_ < 0 ? 0 : index_;
  // The double modulo keeps the index in range for steps of any sign: with 5 entries, going -7
  // from 0 gives -2, then 3.
  index_ = ((base + delta) % n + n) % n;
  return entries_[size_t(index_)];
}

// An index out of range leaves the cursor unchanged.
std::optional<ModelEntry> FolderBrowser::select(int idx) {
  if (idx < 0 || idx >= count()) return std::nullopt;
  index_ = idx;
  return entries_[size_t(idx)];
}

// Each result carries its index in the full list, so it can be handed to select() as it is. A
// query that is blank after trimming matches all entries; otherwise a name matches when it
// contains the query anywhere, ignoring case.
std::vector<std::pair<int, ModelEntry>> FolderBrowser::filtered(std::string_view query) const {
  std::string q = fold_case(trim_space(query));
  std::vector<std::pair<int, ModelEntry>> out;
  for (size_t i = 0; i < entries_.size(); ++i)
    if (q.empty() || fold_case(entries_[i].name).find(q) != std::string::npos)
      out.emplace_back(int(i), entries_[i]);
  return out;
}

}  // namespace tessaro
