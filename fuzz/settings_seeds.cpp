/*
 * Seeds the settings target with one ordinary file and two odd ones.
 */
#include "seeds.h"

TESSARO_FUZZ_SEEDS(settings_fuzz) {
  // The odd ones hold an unknown language, a number as a path and a top-level array.
  return {
      "{\n  \"models_root\": \"D:\\\\Игры\\\\models\",\n  \"gfx_root\": \"/pw/gfx\",\n  \"lang\": \"en\",\n"
      "  \"single_window\": false\n}",
      "{\"lang\": \"de\", \"gfx_root\": 5, \"extra\": [1, {\"a\": null}]}",
      "[\"ru\"]",
  };
}
