/*
 * Takes paths apart as text, folds case and finds files by name. find_in_dir() tries the exact
 * name first and, where case matters, compares folded names against a folder listing from the
 * caller's DirCache or a local one. iequals() uses the same fold_case(), so both agree on which
 * names match.
 */
#include "platform/lookup.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <system_error>

#include "platform/fs.h"
#include "platform/utf8.h"

namespace tessaro {

namespace {
bool is_sep(char c) { return c == '/' || c == '\\'; }
}  // namespace

std::string last_component(std::string_view path) {
  size_t i = path.size();
  while (i > 0 && !is_sep(path[i - 1])) --i;
  return std::string(path.substr(i));
}

std::string parent_dir(std::string_view path) {
  // i ends just past the last separator: "a/b" gives 2 and so "a", while "/b" gives 1 and keeps
  // "/", since an empty result would mean no folder.
  size_t i = path.size();
  while (i > 0 && !is_sep(path[i - 1])) --i;
  if (i == 0) return {};
  if (i == 1) return std::string(path.substr(0, 1));  // the root
  return std::string(path.substr(0, i - 1));
}

std::string join_path(std::string_view dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  std::string out(dir);
  if (!is_sep(out.back())) {
#ifdef _WIN32
    out += '\\';
#else
    out += '/';
#endif
  }
  out += name;
  return out;
}

std::string lower_ext(std::string_view path) {
  std::string name = last_component(path);
  size_t dot = name.rfind('.');
  // A leading dot starts a name, not an extension: ".config" gives "", "a.tar.gz" gives ".gz".
  // stem() keeps the same rule, so the two split a name at the same place.
  if (dot == std::string::npos || dot == 0) return {};
  return ascii_lower(std::string_view(name).substr(dot));
}

std::string ascii_upper(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

std::string ascii_lower(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

std::string stem(std::string_view path) {
  std::string name = last_component(path);
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

namespace {
struct FoldPair {
  uint32_t from, to;
};
// The complete simple case folding (Unicode's statuses C and S).
constexpr FoldPair FOLD_TABLE[] = {
#include "platform/casefold_table.inc"
};
}  // namespace

uint32_t fold_code_point(uint32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 0x20 : cp;
  const FoldPair* end = FOLD_TABLE + std::size(FOLD_TABLE);
  // The binary search needs the table sorted by `from`. It stops at the first entry not below cp,
  // which may belong to a later code point, hence the equality test; a code point without an entry
  // folds to itself.
  const FoldPair* it =
      std::lower_bound(FOLD_TABLE, end, cp, [](const FoldPair& p, uint32_t c) { return p.from < c; });
  return (it != end && it->from == cp) ? it->to : cp;
}

std::string fold_case(std::string_view utf8) {
  bool ascii = true;
  for (char c : utf8)
    if (uint8_t(c) >= 0x80) ascii = false;
  // A shortcut without decoding, which must agree with the path below: the Kelvin sign U+212A goes
  // through the table to "k" and has to equal a "K" folded here.
  if (ascii) {
    std::string out(utf8);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
  }
  std::string out;
  out.reserve(utf8.size());
  for (uint32_t cp : utf8_to_codepoints(utf8)) utf8_append(out, fold_code_point(cp));
  return out;
}

bool iequals(std::string_view a, std::string_view b) { return fold_case(a) == fold_case(b); }

// The returned reference survives later calls, because a std::map does not move its elements on
// insertion. A folder that cannot be listed is stored as an empty list, so it is not tried again.
const std::vector<std::string>& DirCache::list(const std::string& dir) {
  auto it = cache_.find(dir);
  if (it != cache_.end()) return it->second;
  std::vector<std::string> names;
  std::error_code ec;
  ++listings_;
  for (std::filesystem::directory_iterator d(fs_path(dir.empty() ? "." : dir), ec), end; !ec && d != end;
       d.increment(ec))
    names.push_back(path_utf8(d->path().filename()));
  return cache_.emplace(dir, std::move(names)).first->second;
}

bool is_file(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(fs_path(path), ec);
}

bool is_dir(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(fs_path(path), ec);
}

std::optional<std::string> find_in_dir(const std::string& dir, const std::string& name, DirCache* cache) {
  if (name.empty()) return std::nullopt;
  std::string exact = join_path(dir, name);
  if (is_file(exact)) return exact;
  if (fs_case_insensitive()) return std::nullopt;
  std::string want = fold_case(name);
  auto scan = [&](const std::vector<std::string>& names) -> std::optional<std::string> {
    // Listings hold folders too, so a match must also be a file. If several names differ only in
    // case, the first in listing order wins.
    for (const std::string& n : names)
      if (fold_case(n) == want && is_file(join_path(dir, n))) return join_path(dir, n);
    return std::nullopt;
  };
  if (cache) return scan(cache->list(dir));
  DirCache local;
  return scan(local.list(dir));
}

}  // namespace tessaro
