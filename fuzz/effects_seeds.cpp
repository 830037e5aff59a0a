/*
 * Seeds the effects target with the demo document and two built ones, which mix ordinary elements
 * with numbers that are huge, infinite or not numbers, to strain its finite-vertex and slot-cap
 * checks.
 */
#include "seeds.h"
#include "support/doc_writer.h"
#include "support/gfx_writer.h"

using namespace tessaro::testing;

TESSARO_FUZZ_SEEDS(effects_fuzz) {
  GfxDesc d;
  GfxElementDesc cyl = bare_decal(100, "c", 1, 2);
  set_key(cyl, "RotFromView", "1");
  GfxElementDesc spin = bare_decal(100, "s", 1, 1);
  spin.keypoints[0].ctrls = {{101, {{"Vel", "3"}, {"Acc", "1"}}}};
  set_key(spin, "TileMode", "1");
  // 1e30 still fits a float, whose limit is about 3.4e38; the 1e300 values below fit only a double
  // and become infinite if narrowed.
  spin.keys.push_back({"TexSpeed", "1e30"});
  d.elements = {gfx_emitter("a", "a.dds"),
                bare_emitter("huge", {{"EmissionRate", "1e300"},
                                      {"TTL", "1e300"},
                                      {"Speed", "1e300"},
                                      {"ParAcc", "nan"},
                                      {"Angle", "inf"},
                                      {"Quota", "-1"}}),
                bare_decal(101, "b", 1, 2),
                bare_decal(102, "x", 2, 2),
                cyl,
                spin,
                bare_grid("g", 3, 2)};
  // The header carries the bad numbers here, so they are not tied to one element.
  GfxDesc scaled;
  scaled.header.push_back({"DedaultScale", "nan"});
  scaled.header.push_back({"DefaultAlpha", "inf"});
  // The emitter names the grid "g", so both must stay in the same document.
  scaled.elements = {bare_emitter("e", {{"DummyEle", "g"}}), bare_grid("g", 2, 2)};
  return {demo_gfx(), write_gfx(d), write_gfx(scaled)};
}
