// Any settings file reads without failing, gives a known language, and what
// is written back reads back the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  tessaro::Settings s = tessaro::Settings::from_json(text);
  if (s.lang != "ru" && s.lang != "en") __builtin_trap();
  if (tessaro::Settings::from_json(s.to_json()) != s) __builtin_trap();
  return 0;
}
