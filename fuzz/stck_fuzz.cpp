// Any byte string either reads as a clip or fails with a FormatError, and a
// clip that loaded samples at any frame without reading outside its keys.
// Clips are read with the real key budget: a clip that loads holds no more
// keys than the budget allows, and a failed one takes nothing from it;
// whether its keys come from its own arena or an owner's.
#include <cstddef>
#include <cstdint>

#include "formats/error.h"
#include "formats/stck.h"
#include "support/anim_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const tessaro::Skeleton skeleton = [] {
    std::string bytes = tessaro::testing::write_bon(tessaro::testing::figure_skeleton());
    return tessaro::BON_Loader(bytes).parse();
  }();
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  tessaro::KeyBudget budget;
  try {
    tessaro::STCK_Loader loader(bytes, &skeleton);
    loader.set_key_budget(&budget);
    // Half the inputs take their keys from an owner's arena, as an animator's clips do.
    if (size % 2) loader.set_key_arena(tessaro::make_clip_key_arena());
    tessaro::Clip c = loader.parse();
    uint64_t keys = 0;
    for (const auto& [bone, g] : c.groups)
      keys += g.locs.size() * sizeof(tessaro::Vector) + g.rots.size() * sizeof(tessaro::RotSlots);
    if (keys > tessaro::CLIP_KEY_BUDGET_BYTES - budget.left()) __builtin_trap();
    for (int64_t fr : {int64_t(-1), int64_t(0), c.nframes / 2, c.nframes - 1, c.nframes + 5}) {
      tessaro::PoseWorld pw = tessaro::sample_pose_world(c, fr);
      if (pw.world.size() != skeleton.bones.size()) __builtin_trap();
    }
  } catch (const tessaro::FormatError&) {
    if (budget.left() != tessaro::CLIP_KEY_BUDGET_BYTES) __builtin_trap();
  }
  return 0;
}
