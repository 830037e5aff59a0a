/*
 * Seeds the manifest target with one figure manifest in three versions.
 */
#include "seeds.h"
#include "support/anim_writer.h"

using namespace tessaro::testing;

TESSARO_FUZZ_SEEDS(smd_fuzz) {
  std::vector<std::string> seeds;
  for (int32_t version : {5, 8, 9}) {
    // Made afresh each round, so only the version differs.
    SmdDesc d = figure_manifest("figure");
    d.version = version;
    seeds.push_back(write_smd(d));
  }
  return seeds;
}
