// Any byte string either passes the font check or fails it with a
// FormatError, for any face number; a passing file's table directory lies
// inside it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/error.h"
#include "ui/fonts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (int face : {0, 1, 2, 7, -1}) {
    try {
      tessaro::check_font_file(bytes, face);
      if (size < 12) __builtin_trap();
    } catch (const tessaro::FormatError&) {
    }
  }
  return 0;
}
