// The clip bombs under a memory limit (release builds; the sanitizers need
// far more address space): tiny clips that declare millions of frames, and
// many actions naming one clip, as the start-action choice loads them all.
#include <gtest/gtest.h>

#include "formats/bon.h"
#include "formats/smd.h"
#include "scene/animator.h"
#include "support/anim_writer.h"
#include "support/memory_limit.h"
#include "support/scene_writer.h"

namespace tessaro {
namespace {

using testing::StckDesc;
using testing::StckGroupDesc;

constexpr uint64_t LIMIT = 512ull << 20;

Skeleton one_bone() {
  testing::BonDesc d = testing::figure_skeleton();
  return BON_Loader(testing::write_bon(d)).parse();
}

// Every action selected and measured, as the viewer's start does; the
// number of actions with a clip and the last action's error.
std::string load_all(const std::string& smd) {
  const Manifest m = load_manifest(smd);
  Animator a(one_bone(), &m);
  int with_clip = 0;
  for (int i = 0; i < int(a.actions().size()); ++i) {
    a.pose_deviation(i);
    if (a.set_action(i)) ++with_clip;
  }
  return std::to_string(with_clip) + " of " + std::to_string(a.actions().size()) + ": " +
         a.actions().back().error;
}

TEST(AnimatorLimits, ClipBombsStayWithinMemory) {
  if (!testing::memory_limits_work()) GTEST_SKIP() << "no memory limit under the sanitizers";
  testing::TempTree t("animator_limits");
  // 124 bytes declaring 16 M frames, named by eight actions.
  StckDesc tiny;
  tiny.end = 15'999'999;
  StckGroupDesc g;
  g.locs = {{0, 0, 0}};
  g.rots = {testing::identity_slots()};
  tiny.groups = {g};
  t.file("m/tiny.stck", testing::write_stck(tiny));
  // A 7 KB clip of 100 groups and 3 frames, named by 50,000 actions.
  StckDesc small;
  small.end = 2;
  for (int b = 0; b < 100; ++b) {
    g.bone = b;
    small.groups.push_back(g);
  }
  t.file("m/small.stck", testing::write_stck(small));

  testing::SmdDesc eight;
  eight.version = 9;
  for (int i = 0; i < 8; ++i) eight.actions.push_back({"a" + std::to_string(i), "tiny"});
  const std::string eight_smd = t.file("m/eight.smd", testing::write_smd(eight));
  testing::SmdDesc many;
  many.version = 9;
  for (int i = 0; i < 50'000; ++i) many.actions.push_back({"a" + std::to_string(i), "small"});
  const std::string many_smd = t.file("m/many.smd", testing::write_smd(many));

  EXPECT_EQ(testing::run_limited(LIMIT, 60, [&] { return load_all(eight_smd); }),
            "0 of 8: FormatError('STCK v2: слишком много кадров (16000000)')");
  EXPECT_EQ(testing::run_limited(LIMIT, 60, [&] { return load_all(many_smd); }), "50000 of 50000: ");
}

}  // namespace
}  // namespace tessaro
