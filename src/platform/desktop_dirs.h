// Per-user folders of the desktop services that differ between Windows and
// Linux.
#pragma once

#include <string>
#include <vector>

namespace tessaro {

// The folder for rebuildable caches (it need not exist yet):
//   TESSARO_CACHE_DIR when set and not empty (tests point it at a scratch folder);
//   Windows: %LOCALAPPDATA%\tessaro\cache;
//   elsewhere: $XDG_CACHE_HOME/tessaro, else ~/.cache/tessaro.
std::string user_cache_dir();

// Where recordings go, in order of preference: TESSARO_RECORD_DIR when set
// and not empty (tests point it at a scratch folder), else the folder of the
// program; on Linux, for an installed program whose folder is not
// writable, then the user's pictures folder (XDG_PICTURES_DIR in
// user-dirs.dirs), ~/Pictures and the home folder.
std::vector<std::string> recording_dirs();

// The pictures folder named in $XDG_CONFIG_HOME/user-dirs.dirs (else
// ~/.config/user-dirs.dirs), with $HOME expanded; "" when none is named.
std::string xdg_pictures_dir();

// True when `path` is an existing folder in which this process may create
// files (on POSIX also false on a read-only mount, which stops root too).
bool folder_accepts_files(const std::string& path);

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
