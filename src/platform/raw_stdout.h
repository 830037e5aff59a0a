// Writing bytes to standard output unchanged (no newline translation), for
// tools whose output is a file's contents.
#pragma once

#include <string_view>

namespace tessaro {

// Switches standard output to binary mode (Windows translates LF to CR LF in
// text mode), writes the bytes and flushes. False when the write failed.
bool write_stdout_binary(std::string_view bytes);

}  // namespace tessaro
