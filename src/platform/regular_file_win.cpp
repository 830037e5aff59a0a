/*
 * Opens a file through Win32 and accepts it only if it is a disk file, not a folder, and within
 * the size limit. The constructor keeps the handle as an integer, with -1 for none, and read() and
 * the destructor turn it back with as_handle. Reads go on from the handle's own position, so
 * successive calls move through the file.
 */
#ifdef _WIN32
#include <windows.h>

#include <cerrno>

#include "platform/io_error.h"
#include "platform/file_writer.h"
#include "platform/fs.h"
#include "platform/regular_file.h"

namespace tessaro {

namespace {

// The C runtime's numbers for the Windows errors an open or read can give,
// so both platforms word a failure alike.
int errno_of(DWORD e) {
  switch (e) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    // A file that another program holds open without sharing is worded as a permission failure.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    default:
      return EIO;
  }
}

HANDLE as_handle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

}  // namespace

RegularFile::RegularFile(const std::string& path, uint64_t max_bytes) : path_(path) {
  // Backup semantics let a folder open too, so it gets its own message.
  HANDLE h = CreateFileW(fs_path(path).wstring().c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw IoError(errno_read_text(errno_of(GetLastError()), path));
  handle_ = reinterpret_cast<intptr_t>(h);
  // A constructor that throws gets no destructor call, so the handle must be closed here.
  auto refuse = [&](const std::string& text) {
    CloseHandle(h);
    handle_ = -1;
    throw IoError(text);
  };
  if (GetFileType(h) != FILE_TYPE_DISK) refuse(not_regular_text(path));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) refuse(errno_read_text(errno_of(GetLastError()), path));
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) refuse(errno_read_text(EISDIR, path));
  // The size comes in two 32-bit halves: high 1 and low 5 make 4294967301.
  const uint64_t size = (uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (size > max_bytes) refuse(too_large_text(size, max_bytes, path));
  size_ = size_t(size);
}

RegularFile::~RegularFile() {
  if (handle_ != -1) CloseHandle(as_handle(handle_));
}

size_t RegularFile::read(char* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    // ReadFile counts in a DWORD, so a 3 GiB request is split into reads of at most 1 GiB.
    DWORD chunk = n - got > (1u << 30) ? (1u << 30) : DWORD(n - got);
    DWORD done = 0;
    if (!ReadFile(as_handle(handle_), buf + got, chunk, &done, nullptr))
      throw IoError(errno_read_text(errno_of(GetLastError()), path_));
    if (done == 0) break;  // the file shrank since it was opened
    got += done;
  }
  return got;
}

}  // namespace tessaro
#endif
