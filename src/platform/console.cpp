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

// Shared by the whole process and read without a lock, so it should be set before other threads
// start printing.
std::FILE* g_destination = nullptr;  // null: standard output

}  // namespace

void console_init_utf8() {
#ifdef _WIN32
  SetConsoleOutputCP(CP_UTF8);
  SetConsoleCP(CP_UTF8);
#endif
  // The C library allows setvbuf only before any other operation on the stream, so this has to run
  // before the first output.
  std::setvbuf(stdout, nullptr, _IOLBF, 1 << 14);
}

std::string escape_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // Where char is signed, UTF-8 bytes are negative; without the cast they would fail the 0x20
    // test and be escaped.
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c != 0x7F) {
      out += ch;
      continue;
    }
    static const char HEX[] = "0123456789abcdef";
    out += "\\x";
    // High digit first: an escape byte 0x1B gives 1 and 11, so it prints as \x1b.
    out += HEX[c >> 4];
    out += HEX[c & 15];
  }
  return out;
}

void print_line(std::string_view line) {
  std::FILE* out = g_destination ? g_destination : stdout;
  const std::string shown = escape_controls(line);
  std::fwrite(shown.data(), 1, shown.size(), out);
  std::fputc('\n', out);
  std::fflush(out);
}

// The stream is borrowed, never closed here, and must stay open as long as lines are printed to
// it.
void set_console_destination(std::FILE* stream) { g_destination = stream; }

bool is_terminal(std::FILE* stream) {
#ifdef _WIN32
  return _isatty(_fileno(stream)) != 0;
#else
  return isatty(fileno(stream)) != 0;
#endif
}

}  // namespace tessaro
