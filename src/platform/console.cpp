#include "platform/console.h"

#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#endif

namespace tessaro {

void console_init_utf8() {
#ifdef _WIN32
  SetConsoleOutputCP(CP_UTF8);
  SetConsoleCP(CP_UTF8);
#endif
  std::setvbuf(stdout, nullptr, _IOLBF, 1 << 14);
}

}  // namespace tessaro
