#include "seeds.h"
#include "support/anim_writer.h"

using namespace tessaro::testing;

TESSARO_FUZZ_SEEDS(stck_fuzz) {
  StckDesc no_times = figure_walk_clip(2);
  for (auto& g : no_times.groups) g.loc_times.clear();
  // Tiny clips that declare many frames: one past the budget, one within it
  // (a bake of about 200 MB), and a version 1 span past the frame limit.
  StckDesc past = figure_walk_clip(2);
  past.groups.resize(1);
  past.end = 15'999'999;
  StckDesc within = past;
  within.end = 3'999'999;
  StckDesc endless = figure_walk_clip(1);
  endless.end = 0xFFFFFFFF;
  return {write_stck(figure_idle_clip(1)),
          write_stck(figure_idle_clip(2)),
          write_stck(figure_walk_clip(1)),
          write_stck(figure_walk_clip(2)),
          write_stck(no_times),
          write_stck(past),
          write_stck(within),
          write_stck(endless)};
}
