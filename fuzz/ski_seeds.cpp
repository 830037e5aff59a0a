/*
 * Seeds the mesh target with one two-box model, written in three format versions.
 */
#include "formats/ski.h"
#include "seeds.h"
#include "support/writer.h"

using namespace tessaro::testing;

TESSARO_FUZZ_SEEDS(ski_fuzz) {
  SkiDesc a;
  a.bips = figure_bips();
  a.textures = {"body.dds", "glass.dds"};
  a.materials = {SkiMaterialDesc{}, SkiMaterialDesc{}};
  a.meshes = {make_box("box", {0, 0, 0}, {1, 1, 1}), make_box("rigid", {0, 0, 0}, {1, 1, 1}, false)};
  // Copied after a is complete, so the three differ only in version and share the same meshes,
  // textures and materials.
  SkiDesc b = a;
  b.version = 8;
  SkiDesc c = a;
  c.version = 101;
  return {write_ski(a), write_ski(b), write_ski(c)};
}
