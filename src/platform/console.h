// The console: UTF-8 set-up and the one function that prints status lines.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace tessaro {

// Switches the console to UTF-8 (Windows) and makes standard output line
// buffered, so printed status lines appear as they are written.
void console_init_utf8();

// Prints one status line (a line end is added) and flushes it, so whoever
// reads the program's output (tests, the log pane) sees it at once. Control
// bytes in the text (below 0x20, and 0x7F) are shown as \xNN: a name with
// a line break or a NUL can neither split the line nor forge another one.
void print_line(std::string_view line);

// `text` with every byte below 0x20 and 0x7F written as \xNN (lower-case
// hexadecimal); other bytes, UTF-8 included, as they are.
std::string escape_controls(std::string_view text);

// Where print_line writes: standard output unless a tool whose standard
// output is data (--info --json, --card) sends the lines to standard error
// at its start. Null restores standard output.
void set_console_destination(std::FILE* stream);

// Whether `stream` is a terminal (a console window on Windows), so that a
// progress bar may redraw its line; false for a pipe or a file.
bool is_terminal(std::FILE* stream);

}  // namespace tessaro
