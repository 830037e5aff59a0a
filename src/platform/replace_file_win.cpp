/*
 * Replaces a file by filling a temporary sibling, flushing it and moving it over the target. The
 * process id in the temporary name keeps two processes from writing to the same one. Errors come
 * back as text naming the caller's path, and an empty string means success.
 */
#include <windows.h>

#include "platform/fs.h"
#include "platform/replace_file.h"

namespace tessaro {

namespace {

std::string win_text(DWORD e, const std::string& path) {
  return os_error_text(std::error_code(int(e), std::system_category()), path);
}

}  // namespace

std::string replace_file(const std::string& path, std::string_view bytes) {
  std::wstring target = fs_path(path).wstring();
  DWORD attrs = GetFileAttributesW(target.c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES) {
    // The portable code: the C++ runtime of every Windows toolchain knows
    // EISDIR, not all of them know ERROR_DIRECTORY_NOT_SUPPORTED.
    if (attrs & FILE_ATTRIBUTE_DIRECTORY)
      return os_error_text(std::make_error_code(std::errc::is_a_directory), path);
    if (attrs & FILE_ATTRIBUTE_READONLY) return win_text(ERROR_ACCESS_DENIED, path);
  }
  std::wstring tmp = target + L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp";
  HANDLE h =
      CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return win_text(GetLastError(), path);
  // `open` is false once CloseHandle has been called. Closing comes before deleting because the
  // handle was opened without delete sharing.
  auto fail = [&](DWORD e, bool open) {
    if (open) CloseHandle(h);
    DeleteFileW(tmp.c_str());
    return win_text(e, path);
  };
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    // WriteFile takes a 32-bit count, so 2.5 GiB goes out as 1, 1 and 0.5 GiB.
    DWORD chunk = left > (1u << 30) ? (1u << 30) : DWORD(left);
    DWORD done = 0;
    if (!WriteFile(h, p, chunk, &done, nullptr)) return fail(GetLastError(), true);
    p += done;
    left -= done;
  }
  if (!FlushFileBuffers(h)) return fail(GetLastError(), true);
  if (!CloseHandle(h)) return fail(GetLastError(), false);
  if (!MoveFileExW(tmp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return fail(GetLastError(), false);
  return "";
}

}  // namespace tessaro
