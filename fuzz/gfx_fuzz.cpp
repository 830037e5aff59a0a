// Any byte string either parses or fails with a FormatError (an infinite
// integer, too many elements); a parsed grid always holds exactly w * h
// vertices and colours. A document holds at most HELD_PER_BYTE times the
// input's size, ELEMENT_BYTES an element and HELD_EXTRA bytes (counted on
// the heap).
#include <cstddef>
#include <cstdint>

#include "counting_alloc.h"
#include "formats/error.h"
#include "formats/gfx.h"

namespace {

constexpr long long HELD_PER_BYTE = 16;
constexpr long long ELEMENT_BYTES = 1024;
constexpr long long HELD_EXTRA = 64 << 10;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const long long before = tessaro::fuzzing::live_bytes();
  try {
    tessaro::GfxDoc doc = tessaro::parse_gfx(bytes);
    const long long held = tessaro::fuzzing::live_bytes() - before;
    if (held > HELD_PER_BYTE * (long long)size + ELEMENT_BYTES * (long long)doc.elements.size() + HELD_EXTRA)
      __builtin_trap();
    if (doc.elements.size() > tessaro::MAX_GFX_ELEMENTS) __builtin_trap();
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
