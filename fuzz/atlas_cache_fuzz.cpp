// Any byte string either parses as an atlas cache payload that the atlas can
// take as it is (every rectangle packed inside the atlas, texture
// coordinates in order inside [0, 1], the pixels exactly width * height and
// the payload written back the same) or is refused; nothing in between.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ui/fonts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::optional<tessaro::CachedAtlas> a = tessaro::parse_atlas_payload(bytes, 0xFFFF);
  if (!a) return 0;
  const uint64_t w = uint64_t(a->width), h = uint64_t(a->height);
  if (w == 0 || h == 0 || a->configs <= 0 || a->metrics_surface < 0) __builtin_trap();
  for (const tessaro::CachedAtlas::Rect& r : a->rects) {
    if (r.x >= 0xFFFF || r.y >= 0xFFFF) __builtin_trap();
    if (uint64_t(r.x) + r.w > w || uint64_t(r.y) + r.h > h) __builtin_trap();
  }
  for (const tessaro::CachedAtlas::Glyph& g : a->glyphs)
    if (!(g.u0 >= 0 && g.u0 <= g.u1 && g.u1 <= 1 && g.v0 >= 0 && g.v0 <= g.v1 && g.v1 <= 1)) __builtin_trap();
  if (a->pixels.size() != w * h) __builtin_trap();
  if (tessaro::encode_atlas_payload(*a) != bytes) __builtin_trap();
  return 0;
}
