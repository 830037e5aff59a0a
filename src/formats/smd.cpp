/*
 * Reads a model manifest in two stages. Parsing only collects the stored texts and actions;
 * turning them into paths on disk happens later, on request, against the manifest's own folder.
 * Clip files are looked up later still, one action at a time, using the folder settled in the
 * second stage. An optional directory cache is handed through the lookups.
 */
#include "formats/smd.h"

#include "formats/byte_reader.h"
#include "formats/pw_str.h"
#include "platform/fs.h"
#include "platform/lookup.h"

namespace tessaro {
namespace {

// The size test must come first, as the subtraction would wrap for a string shorter than the
// suffix.
bool iends_with(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && iequals(s.substr(s.size() - suffix.size()), suffix);
}

std::string with_extension(std::string leaf, const std::string& ext) {
  if (!iends_with(leaf, ext)) leaf += ext;
  return leaf;
}

// A folder named `name` in `dir` by the case rule, as found on disk.
std::optional<std::string> find_dir_in(const std::string& dir, const std::string& name, DirCache* cache) {
  std::string exact = join_path(dir, name);
  if (is_dir(exact)) return exact;
  // On such a platform the exact test above has already matched any letter case, so listing the
  // folder would add nothing.
  if (fs_case_insensitive()) return std::nullopt;
  DirCache local;
  const std::string want = fold_case(name);
  // The first folder in listing order wins; a plain file of the same name is passed over.
  for (const std::string& n : (cache ? cache : &local)->list(dir))
    if (fold_case(n) == want && is_dir(join_path(dir, n))) return join_path(dir, n);
  return std::nullopt;
}

}  // namespace

std::string path_leaf(std::string_view raw) {
  std::string t = trim_space(raw);
  while (!t.empty() && (t.back() == '\\' || t.back() == '/')) t.pop_back();
  return last_component(t);
}

SMD_Manifest::SMD_Manifest(const std::string& path) : path_(path) {
  // The temporary buffer lives until parse returns, which is enough because the strings kept are
  // owned copies.
  parse(read_file(path, MAX_BINARY_FILE_BYTES));
}

SMD_Manifest::SMD_Manifest(std::string_view bytes, std::string path) : path_(std::move(path)) {
  parse(bytes);
}

void SMD_Manifest::parse(std::string_view bytes) {
  ByteReader r(bytes, "SMD");
  // The version is at offset 8 and the action count at 16, so 20 bytes are the least that holds
  // both.
  if (bytes.size() < 20) {
    r.fail("SMD: file of " + std::to_string(bytes.size()) +
           " bytes is shorter than the header's version and action count");
  }
  r.seek(8);
  version_ = r.i32("version");
  r.skip(4);
  // Signed, so a negative count simply yields no actions.
  const int32_t na = r.i32("action count");
  r.seek(SMD_HEADER_SIZE);
  bon_raw_ = read_pw_str(r);
  ski_raw_ = read_pw_str(r);
  phy_raw_ = read_pw_str(r);
  // Up to version 5 reading ends here, leaving the animation folder and the action list empty.
  if (version_ <= 5) return;
  anim_dir_raw_ = read_pw_str(r);
  const size_t gap = version_ >= 9 ? 12 : 8;
  // A count beyond the file yields no action whose record would begin at the
  // end of the file: a record cut short keeps its empty parts, nothing more.
  for (int32_t i = 0; i < na && !r.at_end(); ++i) {
    Action a;
    a.name = read_pw_str(r);
    r.seek(r.pos() + gap);
    a.fname = read_pw_str(r);
    actions_.push_back(std::move(a));
  }
}

std::string SMD_Manifest::resolve(const std::string& raw, const std::string& extension,
                                  DirCache* cache) const {
  const std::string dir = parent_dir(path_);
  const std::string name = with_extension(path_leaf(raw), extension);
  if (auto found = find_in_dir(dir, name, cache)) return *found;
  // The fallback is returned without checking that it exists. For /m/hero.smd and stored text
  // "body", a missing body.ski gives /m/hero.ski.
  return join_path(dir, stem(path_) + extension);
}

Manifest SMD_Manifest::to_manifest(DirCache* cache) const {
  Manifest m;
  m.filepath = path_;
  m.version = version_;
  m.bon_raw = bon_raw_;
  m.ski_raw = ski_raw_;
  m.phy_raw = phy_raw_;
  m.anim_dir_raw = anim_dir_raw_;
  m.actions = actions_;
  m.bon_path = resolve(bon_raw_, ".bon", cache);
  m.ski_path = resolve(ski_raw_, ".ski", cache);
  // When no folder is stored, anim_dir stays empty and resolve_stck searches only beside the
  // manifest.
  if (!anim_dir_raw_.empty()) {
    const std::string dir = parent_dir(path_);
    const std::string leaf = path_leaf(anim_dir_raw_);
    // Stored text made up only of separators or spaces names no folder, so the manifest's own is
    // used.
    if (leaf.empty()) {
      m.anim_dir = dir;
    } else {
      auto found = find_dir_in(dir, leaf, cache);
      m.anim_dir = found ? *found : join_path(dir, leaf);
    }
  }
  return m;
}

Manifest load_manifest(const std::string& path) { return SMD_Manifest(path).to_manifest(); }

std::string Manifest::resolve_stck(const Action& action, DirCache* cache) const {
  const std::string dir = parent_dir(filepath);
  for (const std::string* text : {&action.fname, &action.name}) {
    // An empty text would otherwise turn into a search for a file called just ".stck".
    if (text->empty()) continue;
    const std::string leaf = with_extension(path_leaf(*text), ".stck");
    if (!anim_dir.empty())
      if (auto found = find_in_dir(anim_dir, leaf, cache)) return *found;
    if (auto found = find_in_dir(dir, leaf, cache)) return *found;
  }
  return {};
}

}  // namespace tessaro
