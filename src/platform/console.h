// The console: UTF-8 set-up and the one function that prints status lines.
#pragma once

#include <cstdio>
#include <string_view>

namespace tessaro {

// Switches the console to UTF-8 (Windows) and makes standard output line
// buffered, so printed status lines appear as they are written.
void console_init_utf8();

// Prints one status line (a line end is added) and flushes it, so whoever
// reads the program's output (tests, the log pane) sees it at once.
void print_line(std::string_view line);

// Where print_line writes: standard output unless a tool whose standard
// output is data (--info --json, --card) sends the lines to standard error
// at its start. Null restores standard output.
void set_console_destination(std::FILE* stream);

// Whether `stream` is a terminal (a console window on Windows), so that a
// progress bar may redraw its line; false for a pipe or a file.
bool is_terminal(std::FILE* stream);

}  // namespace tessaro
