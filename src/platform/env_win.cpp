/*
 * Reads the environment, home folder and program path through the wide-character Windows API and
 * hands them on as UTF-8. home_dir tries the profile variables, then the system's known folder,
 * then the drive root; exe_dir builds on exe_path and falls back to the current folder.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <shlobj.h>

#include <vector>

#include "platform/fs.h"

namespace tessaro {

std::optional<std::string> get_env(const char* name) {
  std::wstring wname = fs_path(name).wstring();
  // The size query counts the terminator, so an empty variable gives 1 and is still returned as
  // present; the second call's count leaves the terminator out.
  DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (n == 0) return std::nullopt;
  std::vector<wchar_t> buf(n);
  DWORD got = GetEnvironmentVariableW(wname.c_str(), buf.data(), n);
  if (got == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
  return path_utf8(std::filesystem::path(std::wstring(buf.data(), got)));
}

std::string home_dir() {
  if (auto p = get_env("USERPROFILE"); p && !p->empty()) return *p;
  auto drive = get_env("HOMEDRIVE");
  auto path = get_env("HOMEPATH");
  if (drive && path && !drive->empty() && !path->empty()) return *drive + *path;
  // No profile variables: the account's profile folder from the system.
  PWSTR profile = nullptr;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &profile)) && profile) {
    std::string out = path_utf8(std::filesystem::path(profile));
    CoTaskMemFree(profile);
    if (!out.empty()) return out;
  } else if (profile) {
    CoTaskMemFree(profile);
  }
  return "C:\\";
}

std::string exe_path() {
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), DWORD(buf.size()));
    if (n == 0) return "";
    // A truncated path fills the buffer and returns its full size, so only a smaller n proves the
    // path complete; otherwise the buffer doubles, 260 to 520 and so on.
    if (n < buf.size()) return path_utf8(std::filesystem::path(std::wstring(buf.data(), n)));
    buf.resize(buf.size() * 2);
  }
}

std::string exe_dir() {
  std::string exe = exe_path();
  if (exe.empty()) return path_utf8(std::filesystem::current_path());
  return path_utf8(fs_path(exe).parent_path());
}

}  // namespace tessaro
