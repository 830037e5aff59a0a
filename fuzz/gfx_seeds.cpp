/*
 * Seeds the effect parser with the demo and a document that mixes several element kinds.
 */
#include "seeds.h"
#include "support/doc_writer.h"

using namespace tessaro::testing;

TESSARO_FUZZ_SEEDS(gfx_fuzz) {
  GfxDesc d;
  d.elements = {gfx_emitter("a", "a.dds"), gfx_billboard("b", "b.dds", 1, 2),
                gfx_grid_decal("c", "c.dds", 2, 2)};
  GfxElementDesc sub;
  sub.id = 160;
  sub.keys = {{"ModelPath", "m.ecm"}, {"ModelActName", "走"}};
  // This element sets an id but no keys of its own.
  GfxElementDesc trail;
  trail.id = 110;
  d.elements.push_back(sub);
  d.elements.push_back(trail);
  // Elements are written from d, so both pushes must come first.
  return {demo_gfx(), write_gfx(d)};
}
