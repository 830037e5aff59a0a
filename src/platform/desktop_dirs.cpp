/*
 * Works out per-user folders from environment variables, falling back to paths built on the home
 * folder. An empty variable counts as unset throughout, because the lookups here go through one
 * helper. The functions only name folders and create none; recording_dirs returns candidates in
 * order of preference, and folder_accepts_files can test whether one is usable. Nothing is cached,
 * so a changed environment shows at the next call.
 */
#include "platform/desktop_dirs.h"

#ifndef _WIN32
#include <unistd.h>
#endif

#include <filesystem>
#include <sstream>
#include <system_error>

#include "platform/fs.h"
#include "platform/lookup.h"

namespace tessaro {

namespace {

std::optional<std::string> non_empty_env(const char* name) {
  auto v = get_env(name);
  if (v && !v->empty()) return v;
  return std::nullopt;
}

}  // namespace

std::string user_cache_dir() {
  if (auto dir = non_empty_env("TESSARO_CACHE_DIR")) return *dir;
#ifdef _WIN32
  std::string base =
      non_empty_env("LOCALAPPDATA").value_or(join_path(join_path(home_dir(), "AppData"), "Local"));
  return join_path(join_path(base, "tessaro"), "cache");
#else
  // A relative XDG_CACHE_HOME is invalid and must be ignored.
  auto xdg = non_empty_env("XDG_CACHE_HOME");
  if (xdg && xdg->front() == '/') return join_path(*xdg, "tessaro");
  return join_path(join_path(home_dir(), ".cache"), "tessaro");
#endif
}

std::vector<std::string> recording_dirs() {
  std::vector<std::string> dirs;
  if (auto dir = non_empty_env("TESSARO_RECORD_DIR")) {
    std::error_code ec;
    // Made absolute now, so a later change of the current folder does not move the recordings; if
    // that fails, the text is used as given.
    auto abs = std::filesystem::absolute(fs_path(*dir), ec);
    dirs.push_back(ec ? *dir : path_utf8(abs));
  } else {
    dirs.push_back(exe_dir());
  }
#ifndef _WIN32
  // These fallbacks follow even when TESSARO_RECORD_DIR is set. A folder can appear twice, for
  // instance when the configured pictures folder is ~/Pictures itself.
  std::string pictures = xdg_pictures_dir();
  if (!pictures.empty()) dirs.push_back(pictures);
  std::string home = home_dir();
  dirs.push_back(join_path(home, "Pictures"));
  dirs.push_back(home);
#endif
  return dirs;
}

std::string xdg_pictures_dir() {
  std::string home = home_dir();
  auto config = non_empty_env("XDG_CONFIG_HOME");
  std::string base = config && config->front() == '/' ? *config : join_path(home, ".config");
  std::string text;
  try {
    text = read_file(join_path(base, "user-dirs.dirs"));
  } catch (const std::exception&) {
    return {};  // no such file (or not readable): no pictures folder named
  }
  // Lines of the form XDG_PICTURES_DIR="$HOME/Pictures" or ="/abs/path".
  std::istringstream in(text);
  std::string line, found;
  while (std::getline(in, line)) {
    size_t b = line.find_first_not_of(" \t");
    // 17 is the length of the key with its equals sign, so the value starts at b + 17. Commented
    // lines begin with # and fail the comparison.
    if (b == std::string::npos || line.compare(b, 17, "XDG_PICTURES_DIR=") != 0) continue;
    std::string v = line.substr(b + 17);
    while (!v.empty() && (v.back() == '\r' || v.back() == ' ')) v.pop_back();
    if (v.size() < 2 || v.front() != '"' || v.back() != '"') continue;
    v = v.substr(1, v.size() - 2);
    // With home /home/u, $HOME/Pictures loses its first 5 characters and becomes /home/u/Pictures.
    if (v.rfind("$HOME", 0) == 0) v = home + v.substr(5);
    // Relative values are dropped, and a later valid line replaces an earlier one.
    if (!v.empty() && v.front() == '/') found = v;
  }
  return found;
}

bool folder_accepts_files(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_directory(fs_path(path), ec)) return false;
#ifdef _WIN32
  return true;  // the read-only attribute of a folder does not stop new files
#else
  // Creating an entry in a folder takes both write and search permission on it.
  return ::access(path.c_str(), W_OK | X_OK) == 0;
#endif
}

std::string windows_fonts_dir() {
  std::string windir = non_empty_env("WINDIR").value_or("C:\\Windows");
  // back() needs a non-empty string, which the helper and the fallback guarantee.
  if (windir.back() != '\\' && windir.back() != '/') windir += '\\';
  return windir + "Fonts";
}

}  // namespace tessaro
