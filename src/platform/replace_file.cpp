/*
 * Turns an error code into one line of text with a kind, number, message and path, comparing
 * against portable conditions so that codes from different categories can share the same kind
 * names.
 */
#include "platform/replace_file.h"

namespace tessaro {

namespace {

const char* error_kind_of(const std::error_code& ec) {
  if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted)
    return "PermissionError";
  if (ec == std::errc::no_such_file_or_directory) return "FileNotFoundError";
  if (ec == std::errc::file_exists) return "FileExistsError";
  if (ec == std::errc::is_a_directory) return "IsADirectoryError";
  if (ec == std::errc::not_a_directory) return "NotADirectoryError";
  return "OSError";
}

}  // namespace

std::string os_error_text(const std::error_code& ec, const std::string& path) {
  std::string msg = ec.message();
  // Some platform messages end in a line break; the text must stay one line.
  while (!msg.empty() && (msg.back() == '\n' || msg.back() == '\r' || msg.back() == ' ' || msg.back() == '.'))
    msg.pop_back();
  // On Linux, ENOENT for /a gives FileNotFoundError: [Errno 2] No such file or directory: '/a'.
  return std::string(error_kind_of(ec)) + ": [Errno " + std::to_string(ec.value()) + "] " + msg + ": '" +
         path + "'";
}

}  // namespace tessaro
