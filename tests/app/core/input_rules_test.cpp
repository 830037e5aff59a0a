// The input rules that need no window: drop choice, pan offset, the
// automation's values.
#include "app/core/input_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/core/camera.h"

namespace tessaro {
namespace {

TEST(InputRules, TheFirstDroppedEntryFileOpens) {
  struct Case {
    std::vector<std::string> paths;
    std::optional<std::string> chosen;
  };
  const Case cases[] = {
      {{}, std::nullopt},
      {{"/d/notes.txt", "/d/x.ecm"}, "/d/x.ecm"},
      {{"/d/a.SKI", "/d/b.ecm"}, "/d/a.SKI"},
      {{"C:\\game\\models\\npc.Smd"}, "C:\\game\\models\\npc.Smd"},
      {{"/d/pic.png"}, std::nullopt},
      {{"/d/folder.ecm/", "/d/y.ski"}, "/d/y.ski"},
      {{"/d/ecm", "/d/.ecmx", "/d/x.ecm.bak"}, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(first_entry_path(c.paths), c.chosen) << ::testing::PrintToString(c.paths);
  EXPECT_EQ(not_a_model_text("/data/пики/картинка.png"), "не модель (нужен .ecm/.smd/.ski): картинка.png");
  EXPECT_EQ(not_a_model_text("C:\\a\\b.txt"), "не модель (нужен .ecm/.smd/.ski): b.txt");
}

TEST(InputRules, APanMovesTheTargetByTheFittedDiameterPerWindowHeight) {
  // The camera of a fresh window: yaw 180, pitch 78, looking along +X with
  // its right axis +Z.
  OrbitCamera cam;
  const Matrix view = cam.view_matrix();
  struct Case {
    double dx, dy, radius;
    int height;
    Vector want;
  };
  constexpr double PI = 3.14159265358979323846;
  const double up_y = std::sin(78.0 * PI / 180.0), up_x = std::cos(78.0 * PI / 180.0);
  const Case cases[] = {
      // A rightward drag of 100 px in an 800-px window after a fit of
      // radius 2 moves the target 0.5 to the camera's left.
      {100, 0, 2.0, 800, {0, 0, -0.5}},
      // Downward drags move it along the camera's up axis.
      {0, 200, 2.0, 800, Vector(up_x, up_y, 0) * 1.0},
      {-400, 0, 1.0, 400, {0, 0, 2.0}},
      // A window without height counts as one pixel high.
      {1, 0, 0.5, 0, {0, 0, -1.0}},
  };
  for (const Case& c : cases) {
    const Vector got = pan_offset(view, c.dx, c.dy, c.radius, c.height);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], c.want[k], 1e-9) << c.dx << "," << c.dy << " axis " << k;
  }
}

TEST(InputRules, PanValuesKeyListsAndTheNavigationToast) {
  EXPECT_EQ(parse_pan("100,-20.5"), std::make_pair(100.0, -20.5));
  EXPECT_EQ(parse_pan(" 3 , 4 "), std::make_pair(3.0, 4.0));
  for (const char* bad : {"", "100", "1,2,3", "a,1", "1,", ",1", "nan,1", "1e999,0"})
    EXPECT_THROW(parse_pan(bad), std::invalid_argument) << bad;

  EXPECT_EQ(split_key_list(" LEFT,, RIGHT ,\t,F1 "), (std::vector<std::string>{"LEFT", "RIGHT", "F1"}));
  EXPECT_TRUE(split_key_list(" , ,").empty());

  EXPECT_EQ(nav_toast(0, 3, "b"), "1/3 · b");
  EXPECT_EQ(nav_toast(299, 300, "模型"), "300/300 · 模型");
}

}  // namespace
}  // namespace tessaro
