/*
 * Seeds both halves of the bone target: whole skeletons and a bare hook tail.
 */
#include "seeds.h"
#include "support/anim_writer.h"

using namespace tessaro::testing;

TESSARO_FUZZ_SEEDS(bon_fuzz) {
  BonDesc t5 = figure_skeleton(2.0f, 5);
  BonDesc few = figure_skeleton();
  few.bones.resize(2);
  few.hooks.resize(1);
  // Only bones 0 and 1 remain, so this index points past them.
  few.hooks[0].bone = 5;
  // The first byte gives the hook count, 2 % 4 = 2, matching the two records after it.
  return {write_bon(figure_skeleton()), write_bon(t5), write_bon(few),
          std::string("\x02", 1) + type5_hook_record("HH_a", 0, 1) + type5_hook_record("HH_b", 0, -1)};
}
