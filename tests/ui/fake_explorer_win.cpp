// A stand-in for explorer.exe in the Windows tests: it records how it was
// started and exits, so reveal can be checked without opening the file
// manager. Waits `TESSARO_FAKE_EXPLORER_DELAY_MS` first (tests use it to see
// that reveal does not wait), then writes to the file named by
// `TESSARO_FAKE_EXPLORER_LOG`, in UTF-8: the raw command line, then each
// argument as Windows' own parser splits it, one per line.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

std::string utf8(const wchar_t* w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string out(size_t(n - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w, -1, out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring env(const wchar_t* name) {
  wchar_t buf[32768];
  DWORD n = GetEnvironmentVariableW(name, buf, 32768);
  return n > 0 && n < 32768 ? std::wstring(buf, n) : std::wstring();
}

}  // namespace

int main() {
  std::wstring log = env(L"TESSARO_FAKE_EXPLORER_LOG");
  if (log.empty()) return 2;
  std::wstring delay = env(L"TESSARO_FAKE_EXPLORER_DELAY_MS");
  if (!delay.empty()) Sleep(DWORD(std::wcstoul(delay.c_str(), nullptr, 10)));
  const wchar_t* line = GetCommandLineW();
  std::string out = utf8(line) + "\n";
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(line, &argc);
  for (int i = 0; argv && i < argc; ++i) out += utf8(argv[i]) + "\n";
  if (argv) LocalFree(argv);
  // Written under another name and renamed, so a reader never sees half.
  std::wstring tmp = log + L".part";
  FILE* f = _wfopen(tmp.c_str(), L"wb");
  if (!f) return 3;
  std::fwrite(out.data(), 1, out.size(), f);
  std::fclose(f);
  return MoveFileExW(tmp.c_str(), log.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 4;
}
