// The start action of a freshly opened model.
#include "app/core/start_action.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scene/animator.h"
#include "support/scene_writer.h"

namespace tessaro {
namespace {

using testing::ActionSpec;
using testing::one_bone_animator;
using testing::TempTree;

// Builds a small animator for each list of actions, lets autoselect_action choose one, and checks
// both the returned index and the state left in the animator. An action's values are its name, its
// deviation and, where given, its frame count.
TEST(StartAction, IdleNamesAreFavouredAndGesturesSkipped) {
  struct Case {
    const char* what;
    std::vector<ActionSpec> actions;
    int expected;
  };
  // The lowest key wins, and an idle name takes 0.15 off its deviation: 0.30 becomes 0.15 and
  // beats 0.20, while 0.40 becomes 0.25 and loses to it.
  const std::vector<Case> cases = {
      {"a gesture loses despite its lower deviation", {{"站立", 0.30}, {"交谈", 0.20}}, 0},
      {"the idle bonus beats a lower deviation", {{"idle_loop", 0.30}, {"run", 0.20}}, 0},
      {"the bonus is 0.15, no more", {{"Stand_A", 0.40}, {"run", 0.20}}, 1},
      {"names are lower-cased before matching", {{"IDLE", 0.30}, {"run", 0.20}}, 0},
      {"equal keys keep list order", {{"a", 0.20}, {"b", 0.20}}, 0},
      {"among gestures only, the calmest", {{"交谈", 0.50}, {"伸手", 0.10}}, 1},
      {"one-frame clips are passed over", {{"pose", 0.0, 1}, {"walk", 0.5}}, 1},
      {"a lone one-frame hook pose is the fallback", {{"挂点", 0.0, 1}}, 0},
      {"no clip at all selects nothing", {{"a", 0.0, 0}, {"b", 0.0, 0}}, -1},
  };
  for (const Case& c : cases) {
    TempTree t("panel_start");
    Animator anim = one_bone_animator(t, c.actions);
    EXPECT_EQ(autoselect_action(anim), c.expected) << c.what;
    // The choice is also applied: the animator's current action must match the result, -1
    // included, and it stays paused.
    EXPECT_EQ(anim.current(), c.expected) << c.what;
    EXPECT_FALSE(anim.playing) << c.what;
  }
}

}  // namespace
}  // namespace tessaro
