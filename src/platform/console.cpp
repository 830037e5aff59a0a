// The console (see console.h).
#include "platform/console.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace tessaro {

namespace {

std::FILE* g_destination = nullptr;  // null: standard output

}  // namespace

void console_init_utf8() {
#ifdef _WIN32
  SetConsoleOutputCP(CP_UTF8);
  SetConsoleCP(CP_UTF8);
#endif
  std::setvbuf(stdout, nullptr, _IOLBF, 1 << 14);
}

void print_line(std::string_view line) {
  std::FILE* out = g_destination ? g_destination : stdout;
  std::fwrite(line.data(), 1, line.size(), out);
  std::fputc('\n', out);
  std::fflush(out);
}

void set_console_destination(std::FILE* stream) { g_destination = stream; }

bool is_terminal(std::FILE* stream) {
#ifdef _WIN32
  return _isatty(_fileno(stream)) != 0;
#else
  return isatty(fileno(stream)) != 0;
#endif
}

}  // namespace tessaro
