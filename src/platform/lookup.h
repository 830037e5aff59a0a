// File lookups by name, following the platform's case rule.
//
// Engine files name other files by paths of a Windows client, whose file
// system compares names without regard to case. On such a file system a
// lookup is a plain existence test. On a case-sensitive one the exact name is
// tried first, then a case-insensitive match in the same folder; the result
// is the path as found on disk, so later comparisons can be exact.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro {

// The last component of a path, with slash and backslash both separating.
std::string last_component(std::string_view path);
// The folder part of a path (everything before the last separator), "" when none.
std::string parent_dir(std::string_view path);
// dir + separator + name ("" dir gives name).
std::string join_path(std::string_view dir, std::string_view name);
// Extension with its dot, lower case ("" when none): "A.SKI" -> ".ski".
std::string lower_ext(std::string_view path);
// Name without its extension: "dir/A.ski" -> "A".
std::string stem(std::string_view path);

// Case folding for name comparison without regard to case: Unicode's
// complete simple case folding, one code point to one (so "Ｓ" full-width,
// "Ł", "Σ" and "Ⅱ" fold; "ß" stays, its folding would be two letters).
uint32_t fold_code_point(uint32_t cp);
std::string fold_case(std::string_view utf8);
bool iequals(std::string_view a, std::string_view b);
// The text with ASCII letters in capitals, or in small letters; other bytes
// (UTF-8 included) stay as they are.
std::string ascii_upper(std::string_view text);
std::string ascii_lower(std::string_view text);

// Folder listings read at most once per owner (a model load, a scan).
class DirCache {
 public:
  // Names in `dir` (files and folders), in the order read; empty when the
  // folder cannot be listed.
  const std::vector<std::string>& list(const std::string& dir);
  size_t listings() const { return listings_; }

 private:
  std::map<std::string, std::vector<std::string>> cache_;
  size_t listings_ = 0;
};

// Looks up `name` (a single component) in `dir` by the platform's case rule;
// returns the path as found on disk, or nullopt. With a cache, the folder is
// listed at most once for all lookups in it.
std::optional<std::string> find_in_dir(const std::string& dir, const std::string& name,
                                       DirCache* cache = nullptr);

// True when the path names an existing regular file.
bool is_file(const std::string& path);
bool is_dir(const std::string& path);

}  // namespace tessaro
