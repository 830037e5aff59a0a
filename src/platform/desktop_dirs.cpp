#include "platform/desktop_dirs.h"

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

std::string windows_fonts_dir() {
  std::string windir = non_empty_env("WINDIR").value_or("C:\\Windows");
  if (windir.back() != '\\' && windir.back() != '/') windir += '\\';
  return windir + "Fonts";
}

}  // namespace tessaro
