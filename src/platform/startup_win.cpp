#include <windows.h>
// after windows.h
#include <io.h>
#include <shellapi.h>

#include <cstdio>

#include "platform/startup.h"

namespace tessaro {
namespace {

// A handle the process can write to or read from. A windowed program started
// from a console without redirection may hold the console's handle values,
// which are not valid without a console: their file type is unknown.
bool usable(DWORD which) {
  HANDLE h = GetStdHandle(which);
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

void reopen(FILE* stream, const char* device, const char* mode, DWORD which) {
  if (!std::freopen(device, mode, stream)) return;
  // Code that asks the system for the handle sees the same stream.
  SetStdHandle(which, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))));
}

// Unpaired surrogates become U+FFFD rather than a failure.
std::string to_utf8(const wchar_t* w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string s(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  s.pop_back();  // the terminating NUL
  return s;
}

}  // namespace

void attach_std_streams() {
  const bool in = usable(STD_INPUT_HANDLE);
  const bool out = usable(STD_OUTPUT_HANDLE);
  const bool err = usable(STD_ERROR_HANDLE);
  if (out && err) return;
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;  // started from no console
  if (!out) reopen(stdout, "CONOUT$", "w", STD_OUTPUT_HANDLE);
  if (!err) reopen(stderr, "CONOUT$", "w", STD_ERROR_HANDLE);
  if (!in) reopen(stdin, "CONIN$", "r", STD_INPUT_HANDLE);
}

std::vector<std::string> utf8_arguments(int argc, char** argv) {
  int n = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n);
  if (!wide) return argc < 1 ? std::vector<std::string>{} : std::vector<std::string>(argv + 1, argv + argc);
  std::vector<std::string> out;
  for (int i = 1; i < n; ++i) out.push_back(to_utf8(wide[i]));
  LocalFree(wide);
  return out;
}

}  // namespace tessaro
