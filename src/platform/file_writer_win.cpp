/*
 * Streams a file through a Win32 handle into a temporary file beside the target, which MoveFileExW
 * then puts under the final name once the bytes are flushed and the handle is closed. handle_ and
 * temp_ carry the state between calls: both set means the file takes bytes, temp_ alone means a
 * finished file that waits for a free name, neither means there is nothing to publish. open()
 * comes first, then write() as often as needed, then commit() or commit_as().
 */
#ifdef _WIN32
#include <windows.h>

#include <utility>

#include "platform/file_writer.h"
#include "platform/fs.h"

namespace tessaro {

namespace {

// system_category() makes the number read as a Win32 code: 5 is access denied here, but EIO as an
// errno value.
std::string win_text(DWORD e, const std::string& path) {
  return os_error_text(std::error_code(int(e), std::system_category()), path);
}

// The portable code: the C++ runtime of every Windows toolchain knows these
// errno values, not all of them map the Windows codes to them.
std::string generic_text(std::errc e, const std::string& path) {
  return os_error_text(std::make_error_code(e), path);
}

bool exists_error(DWORD e) { return e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS; }

HANDLE as_handle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// Creates a file that did not exist under `base` + `suffix`, or with "-2",
// "-3", ... appended when an earlier run left one behind. Only a file made
// here is ever removed by the writer.
HANDLE create_exclusive(const std::wstring& base, const std::wstring& suffix, std::wstring& made,
                        DWORD& err) {
  for (int n = 1; n <= 100; ++n) {
    std::wstring name = base + suffix + (n == 1 ? std::wstring() : L"-" + std::to_wstring(n));
    HANDLE h =
        CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      made = name;
      return h;
    }
    // Only a taken name is worth another try; an error such as a missing folder would repeat for
    // all 100 names.
    err = GetLastError();
    if (!exists_error(err)) break;
  }
  return INVALID_HANDLE_VALUE;
}

}  // namespace

std::string FileWriter::open(const std::string& path, WriteMode mode) {
  abort();
  mode_ = mode;
  path_ = path;
  target_ = path;
  error_.clear();
  name_taken_ = false;
  const std::wstring target = fs_path(path).wstring();
  if (mode == WriteMode::replace) {
    // Whatever the name opens (a file, a folder, a device such as NUL or
    // COM1) is asked for its kind on the handle.
    HANDLE h = CreateFileW(target.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      BY_HANDLE_FILE_INFORMATION info{};
      DWORD type = GetFileType(h);
      BOOL have_info = GetFileInformationByHandle(h, &info);
      CloseHandle(h);
      if (type != FILE_TYPE_DISK) return error_ = not_regular_text(path);
      // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder, so that it can be
      // recognised and refused here.
      if (have_info && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return error_ = generic_text(std::errc::is_a_directory, path);
      if (have_info && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY))
        return error_ = win_text(ERROR_ACCESS_DENIED, path);
    }
  }
  const std::wstring suffix = mode == WriteMode::replace
                                  ? L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp"
                                  : L".part-" + std::to_wstring(GetCurrentProcessId());
  std::wstring made;
  DWORD err = 0;
  HANDLE h = create_exclusive(target, suffix, made, err);
  if (h == INVALID_HANDLE_VALUE) return error_ = win_text(err, path);
  handle_ = reinterpret_cast<intptr_t>(h);
  temp_ = path_utf8(std::filesystem::path(made));
  return error_;
}

bool FileWriter::write(std::string_view bytes) {
  if (handle_ == INVALID) {
    if (error_.empty()) error_ = win_text(ERROR_INVALID_HANDLE, path_);
    return false;
  }
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    // WriteFile takes a 32-bit count, so a larger buffer goes out in pieces of at most 1 GiB: 2.5
    // GiB is written as 1, 1 and 0.5.
    DWORD chunk = left > (1u << 30) ? (1u << 30) : DWORD(left);
    DWORD done = 0;
    if (!WriteFile(as_handle(handle_), p, chunk, &done, nullptr) || done == 0) {
      fail(win_text(GetLastError(), path_));
      return false;
    }
    p += done;
    left -= done;
  }
  return true;
}

std::string FileWriter::commit() {
  if (handle_ == INVALID) {
    if (error_.empty()) error_ = win_text(ERROR_INVALID_HANDLE, path_);
    return error_;
  }
  // handle_ is emptied first, so no later call or destructor closes the handle again. The close
  // must come before the move, because the file was opened without sharing and could not be
  // renamed while open.
  HANDLE h = as_handle(std::exchange(handle_, INVALID));
  DWORD e = FlushFileBuffers(h) ? 0 : GetLastError();
  if (!CloseHandle(h) && e == 0) e = GetLastError();
  const std::wstring from = fs_path(temp_).wstring();
  const std::wstring to = fs_path(target_).wstring();
  if (e == 0) {
    // Without MOVEFILE_REPLACE_EXISTING the move itself fails on an existing name, so create_new
    // needs no separate check that another process could slip past.
    DWORD flags = MOVEFILE_WRITE_THROUGH | (mode_ == WriteMode::replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (!MoveFileExW(from.c_str(), to.c_str(), flags)) e = GetLastError();
  }
  if (e != 0) {
    DeleteFileW(from.c_str());
    // Here a taken name also costs the temporary file, unlike in commit_as().
    name_taken_ = mode_ == WriteMode::create_new && exists_error(e);
    error_ = name_taken_ ? generic_text(std::errc::file_exists, path_) : win_text(e, path_);
  }
  temp_.clear();
  return error_;
}

std::string FileWriter::commit_as(const std::string& path) {
  if (mode_ != WriteMode::create_new && error_.empty()) fail(win_text(ERROR_INVALID_PARAMETER, path));
  if (!error_.empty()) {
    close_and_remove();
    return error_;
  }
  // Only the first call finds the handle open. If "a.gif" is taken, the file is already flushed
  // and closed when "a-2.gif" is tried, and that call goes straight to the move.
  if (handle_ != INVALID) {
    HANDLE h = as_handle(std::exchange(handle_, INVALID));
    DWORD e = FlushFileBuffers(h) ? 0 : GetLastError();
    if (!CloseHandle(h) && e == 0) e = GetLastError();
    if (e != 0) {
      fail(win_text(e, path_));
      return error_;
    }
  } else if (temp_.empty()) {
    return error_ = win_text(ERROR_INVALID_HANDLE, path_);
  }
  const std::wstring from = fs_path(temp_).wstring();
  const std::wstring to = fs_path(path).wstring();
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
    name_taken_ = false;
    temp_.clear();
    return {};
  }
  DWORD e = GetLastError();
  // error_ stays empty for a taken name; if it were set, the next call would remove the file at
  // the top instead of trying its name.
  name_taken_ = exists_error(e);
  // The temporary file waits for the next name.
  if (name_taken_) return generic_text(std::errc::file_exists, path);
  fail(win_text(e, path));
  return error_;
}

// The two fields are tested separately because a file waiting for a name is closed but still on
// disk.
void FileWriter::close_and_remove() {
  if (handle_ != INVALID) CloseHandle(as_handle(std::exchange(handle_, INVALID)));
  if (!temp_.empty()) DeleteFileW(fs_path(temp_).wstring().c_str());
  temp_.clear();
}

}  // namespace tessaro
#endif
