// Per-user folders of the desktop services that differ between Windows and
// Linux.
#pragma once

#include <string>

namespace tessaro {

// The folder for rebuildable caches (it need not exist yet):
//   TESSARO_CACHE_DIR when set and not empty (tests point it at a scratch folder);
//   Windows: %LOCALAPPDATA%\tessaro\cache;
//   elsewhere: $XDG_CACHE_HOME/tessaro, else ~/.cache/tessaro.
std::string user_cache_dir();

// True where the interface font comes from the Windows fonts folder rather
// than the usual Linux font locations.
constexpr bool fonts_from_windows_folder() {
#ifdef _WIN32
  return true;
#else
  return false;
#endif
}

// The Windows fonts folder: %WINDIR%\Fonts, or C:\Windows\Fonts when WINDIR
// is not set.
std::string windows_fonts_dir();

}  // namespace tessaro
