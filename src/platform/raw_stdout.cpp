/*
 * Sends bytes to standard output between two flushes, with text mode set again afterwards on
 * Windows.
 */
#include "platform/raw_stdout.h"

#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace tessaro {

bool write_stdout_binary(std::string_view bytes) {
  // Text buffered earlier has to go out before the mode changes.
  std::fflush(stdout);
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  size_t written = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  bool ok = std::fflush(stdout) == 0 && written == bytes.size();
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_TEXT);
#endif
  return ok;
}

}  // namespace tessaro
