// Any byte string either parses or fails with a FormatError (an infinite
// integer); a parsed grid always holds exactly w * h vertices and colours.
#include <cstddef>
#include <cstdint>

#include "formats/error.h"
#include "formats/gfx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    tessaro::GfxDoc doc = tessaro::parse_gfx(bytes);
    for (const tessaro::GfxElement& e : doc.elements) {
      if (e.grid_pos.has_value() != e.grid_col.has_value()) __builtin_trap();
      if (e.grid_pos) {
        uint64_t n = uint64_t(e.grid_w) * uint64_t(e.grid_h);
        if (e.grid_pos->size() != n * 3 || e.grid_col->size() != n * 4) __builtin_trap();
      }
      if (e.keyframes.size() > e.raw.size()) __builtin_trap();
      if (e.tex_row < 1 || e.tex_col < 1) __builtin_trap();
    }
    (void)doc.unsupported();
  } catch (const tessaro::FormatError&) {
  }
  return 0;
}
