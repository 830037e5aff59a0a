/*
 * Holds the platform-neutral part of FileWriter: error texts, moving, clean-up after failure, and
 * two helpers that write a whole file in one call. The helpers open, write and commit in that
 * order, and return the text of the step that ended them. A writer that goes out of scope runs the
 * same clean-up as abort, so an early return needs none of its own.
 */
#include "platform/file_writer.h"

#include <utility>

namespace tessaro {

namespace {

const char* error_kind_of(const std::error_code& ec) {
  // Comparing with std::errc matches by meaning, so native Windows codes are recognised as well as
  // errno values.
  if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted)
    return "PermissionError";
  if (ec == std::errc::no_such_file_or_directory) return "FileNotFoundError";
  if (ec == std::errc::file_exists) return "FileExistsError";
  if (ec == std::errc::is_a_directory) return "IsADirectoryError";
  if (ec == std::errc::not_a_directory) return "NotADirectoryError";
  return "OSError";
}

}  // namespace

// On Linux, error 2 for a.txt gives FileNotFoundError: [Errno 2] No such file or directory:
// 'a.txt'.
std::string os_error_text(const std::error_code& ec, const std::string& path) {
  std::string msg = ec.message();
  // Some platform messages end in a line break; the text must stay one line.
  while (!msg.empty() && (msg.back() == '\n' || msg.back() == '\r' || msg.back() == ' ' || msg.back() == '.'))
    msg.pop_back();
  return std::string(error_kind_of(ec)) + ": [Errno " + std::to_string(ec.value()) + "] " + msg + ": '" +
         path + "'";
}

std::string not_regular_text(const std::string& path) { return "не обычный файл: '" + path + "'"; }

FileWriter::~FileWriter() { abort(); }

// The assignment calls abort() on this new object first, so the members' default values must
// describe a writer with nothing open.
FileWriter::FileWriter(FileWriter&& other) noexcept { *this = std::move(other); }

FileWriter& FileWriter::operator=(FileWriter&& other) noexcept {
  if (this != &other) {
    // Output still in progress here is dropped before the other writer's is taken over.
    abort();
    handle_ = std::exchange(other.handle_, INVALID);
    mode_ = other.mode_;
    path_ = std::move(other.path_);
    target_ = std::move(other.target_);
    temp_ = std::move(other.temp_);
    error_ = std::move(other.error_);
    name_taken_ = other.name_taken_;
    // A moved-from string may keep its text; clearing it stops the other writer's clean-up from
    // acting on a temporary file that now belongs here.
    other.temp_.clear();
  }
  return *this;
}

void FileWriter::fail(const std::string& text) {
  // The first error is kept, since later ones are often just its consequences.
  if (error_.empty()) error_ = text;
  close_and_remove();
}

void FileWriter::abort() { close_and_remove(); }

std::string replace_file(const std::string& path, std::string_view bytes) {
  FileWriter w;
  std::string err = w.open(path, WriteMode::replace);
  if (!err.empty()) return err;
  w.write(bytes);
  return w.commit();
}

std::string create_file(const std::string& path, std::string_view bytes, bool* name_taken) {
  FileWriter w;
  std::string err = w.open(path, WriteMode::create_new);
  if (err.empty()) {
    w.write(bytes);
    err = w.commit();
  }
  // Filled in on success and failure alike, so the caller can tell a taken name from other errors.
  if (name_taken) *name_taken = w.name_taken();
  return err;
}

}  // namespace tessaro
