// The one way this program writes a file. Two modes:
//
//   replace     a temporary file beside the target is written, flushed to
//               disk and renamed over the target, so the old content stays
//               whole until the new one is complete (settings, the atlas
//               cache, exported textures, screenshots);
//   create_new  the bytes go to "<target>.part-<pid>", which is then
//               published under the target's name only if that name is
//               still free: an existing file is never replaced (recordings).
//
// In both modes a failure removes the temporary file, and nothing else is
// ever removed: the target, a symbolic link or a device node stays as it was.
// A writer has no shared state, so one may stream from a worker thread while
// other threads write other files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

namespace tessaro {

enum class WriteMode { replace, create_new };

// Streams one file. open() makes the temporary file; write() appends;
// commit() publishes it; abort() (or the destructor without a commit)
// removes it. After the first failure every later call does nothing and
// commit() returns that failure.
//
// Error texts are one line, the platform's error and the path the caller
// gave, e.g.
//   PermissionError: [Errno 13] Permission denied: '/home/u/x.json'
//   FileExistsError: [Errno 17] File exists: '/home/u/x.gif'
//   не обычный файл: '/tmp/out.png'
class FileWriter {
 public:
  FileWriter() = default;
  ~FileWriter();
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;
  FileWriter(FileWriter&& other) noexcept;
  FileWriter& operator=(FileWriter&& other) noexcept;

  // Starts a file for `path`; returns "" or the error text.
  //
  // replace: a symbolic link is followed and its target replaced; an
  // existing file keeps its permission bits. A target that exists and is
  // not a regular file (a folder, a device, a FIFO) is refused, and so is
  // one without write permission (no write bit at all on POSIX, the
  // read-only attribute on Windows), even when the process could override
  // that (root), because the user marked it so on purpose.
  //
  // create_new: an existing target is not refused here (another writer may
  // remove it meanwhile); commit() decides.
  std::string open(const std::string& path, WriteMode mode);

  // Appends bytes; false once anything has failed (see error()).
  bool write(std::string_view bytes);

  // Flushes the file to disk and publishes it. Returns "" or the error text;
  // the temporary file is gone either way. In create_new mode a target name
  // that was taken in the meantime makes name_taken() true, so the caller
  // can try its next name.
  std::string commit();

  // create_new only: publishes the finished file under `path` instead of
  // the name given to open(), never replacing anything there. When `path`
  // is taken, name_taken() is true and the temporary file stays (closed)
  // for another call with the next name; any other failure removes it as
  // commit() does. Lets a long recording that was started under one name
  // end under the first name still free when it is complete.
  std::string commit_as(const std::string& path);

  // Removes the temporary file; the target is untouched.
  void abort();

  bool is_open() const { return handle_ != INVALID; }
  // The first failure, or "".
  const std::string& error() const { return error_; }
  bool name_taken() const { return name_taken_; }
  // The temporary file while open (for messages and tests).
  const std::string& temp_path() const { return temp_; }

 private:
  static constexpr intptr_t INVALID = -1;

  void fail(const std::string& text);
  void close_and_remove();

  intptr_t handle_ = INVALID;  // a file descriptor, or a Windows HANDLE
  WriteMode mode_ = WriteMode::replace;
  std::string path_;    // as the caller gave it, for messages
  std::string target_;  // the name published on commit
  std::string temp_;
  std::string error_;
  bool name_taken_ = false;
};

// One-shot forms for a whole buffer; "" on success, otherwise the error text.
std::string replace_file(const std::string& path, std::string_view bytes);
// `name_taken` (when given) is set when `path` already existed.
std::string create_file(const std::string& path, std::string_view bytes, bool* name_taken = nullptr);

// The one-line description of a platform error about `path`, in the form
// the writer returns.
std::string os_error_text(const std::error_code& ec, const std::string& path);

// The text for a path that names something other than a regular file.
std::string not_regular_text(const std::string& path);

}  // namespace tessaro
