/*
 * Seeds the atlas target with a plain payload, one without glyphs and one with an oversized
 * rectangle.
 */
#include "seeds.h"
#include "support/font_writer.h"

using namespace tessaro::testing;

TESSARO_FUZZ_SEEDS(atlas_cache_fuzz) {
  return {atlas_payload(), atlas_payload([](tessaro::CachedAtlas& a) {
            // In 32 bits 0x20 + 0xFFFFFFF0 wraps to 0x10.
            a.rects[1] = {0x20, 2, 0xFFFFFFF0u, 0};
          }),
          atlas_payload([](tessaro::CachedAtlas& a) { a.glyphs.clear(); })};
}
