/*
 * Win32 calls for the current process id, for whether another process still runs, for random bytes
 * from the system generator, and for replacing a file through a temporary sibling. The functions
 * share no state and need no order of calls. The file writer alone returns error text, which
 * describe() builds from a Windows error code, and its empty string means success.
 */
#ifdef _WIN32
// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include "platform/fs.h"
#include "platform/process.h"

namespace tessaro {

namespace {

std::string describe(DWORD e) {
  wchar_t* buf = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, e,
      0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string msg = n > 0 && buf ? path_utf8(std::filesystem::path(std::wstring(buf, n))) : std::string();
  if (buf) LocalFree(buf);
  // System messages tend to end in a full stop and a line break, which would otherwise land inside
  // the quotes.
  while (!msg.empty() && (msg.back() == '\n' || msg.back() == '\r' || msg.back() == ' ' || msg.back() == '.'))
    msg.pop_back();
  if (msg.empty()) msg = "error " + std::to_string(e);
  const char* kind = e == ERROR_ACCESS_DENIED                                 ? "PermissionError"
                     : e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? "FileNotFoundError"
                                                                              : "OSError";
  std::string quoted;
  for (char c : msg) {
    // Escaped so that a quote in the message cannot end the quoted part early.
    if (c == '\'' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return std::string(kind) + "(" + std::to_string(e) + ", '" + quoted + "')";
}

}  // namespace

uint64_t process_id() { return uint64_t(GetCurrentProcessId()); }

bool process_alive(uint64_t pid) {
  // The cast to DWORD below would wrap a larger value: 0x100000004 would become 4 and test some
  // other process.
  if (pid == 0 || pid > 0xFFFFFFFFu) return false;
  HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
  // Being denied access still proves that the process exists, so it counts as alive.
  if (!h) return GetLastError() == ERROR_ACCESS_DENIED;
  // A process handle is signalled at exit, so a zero wait that times out means it is still
  // running.
  const bool running = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  CloseHandle(h);
  return running;
}

std::optional<std::string> system_random(size_t n) {
  std::string out(n, '\0');
  if (BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data()), ULONG(n),
                      BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0)
    return std::nullopt;
  return out;
}

std::string write_private_file(const std::string& path, std::string_view bytes) {
  const std::wstring target = fs_path(path).wstring();
  const std::wstring tmp = target + L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp";
  HANDLE h =
      CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return describe(GetLastError());
  DWORD written = 0;
  const BOOL ok = WriteFile(h, bytes.data(), DWORD(bytes.size()), &written, nullptr);
  const DWORD e = !ok ? GetLastError() : (written == bytes.size() ? 0 : DWORD(ERROR_WRITE_FAULT));
  CloseHandle(h);
  if (e == 0 && MoveFileExW(tmp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return "";
  // With `e` at 0 the move is what failed; its error is read before DeleteFileW can overwrite it.
  const DWORD err = e ? e : GetLastError();
  DeleteFileW(tmp.c_str());
  return describe(err);
}

}  // namespace tessaro
#endif
