// The one printed form of values in status and automation lines.
//
//   repr_text("a")              -> 'a'      (quotes and escapes as a script
//                                            language's repr of a string)
//   repr_error("FormatError", t) -> FormatError('t')
//   repr_bytes("\x01AB")         -> b'\x01AB'
//   repr_bool(true)              -> True
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace tessaro {

std::string repr_text(std::string_view utf8);
std::string repr_bytes(std::string_view bytes);
std::string repr_error(std::string_view kind, std::string_view text);
// Kind of a caught exception (FormatError, IoError, ...) and its repr.
std::string error_kind(const std::exception& e);
std::string repr_exception(const std::exception& e);
// The failure's whole text (what() ends at a NUL byte our errors may hold).
std::string error_text(const std::exception& e);
inline const char* repr_bool(bool b) { return b ? "True" : "False"; }

}  // namespace tessaro
