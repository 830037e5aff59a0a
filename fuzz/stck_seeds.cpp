#include "seeds.h"
#include "support/anim_writer.h"

using namespace tessaro::testing;

TESSARO_FUZZ_SEEDS(stck_fuzz) {
  StckDesc no_times = figure_walk_clip(2);
  for (auto& g : no_times.groups) g.loc_times.clear();
  return {write_stck(figure_idle_clip(1)), write_stck(figure_idle_clip(2)), write_stck(figure_walk_clip(1)),
          write_stck(figure_walk_clip(2)), write_stck(no_times)};
}
