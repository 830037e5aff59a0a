// Printed status lines of the viewer.
#pragma once

#include <cstdio>
#include <string>

namespace tessaro {

// Writes one line on standard output and flushes it, so the line is seen at
// once by whoever reads the program's output (tests, the log pane).
inline void print_line(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// printf-style formatting into a string.
template <class... Args>
std::string format(const char* fmt, Args... args) {
  int n = std::snprintf(nullptr, 0, fmt, args...);
  std::string out(size_t(n > 0 ? n : 0), '\0');
  std::snprintf(out.data(), out.size() + 1, fmt, args...);
  return out;
}

}  // namespace tessaro
