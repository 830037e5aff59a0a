// The main panel's layout rules.
#include "app/core/panel_layout.h"

#include <gtest/gtest.h>

namespace tessaro {
namespace {

TEST(PanelLayout, ControlsThatDoNotFitBeginTheNextLine) {
  struct Case {
    const char* what;
    std::vector<float> widths;
    float avail;
    std::vector<bool> breaks;
  };
  const Case cases[] = {
      {"all on one line", {70, 50, 40, 90}, 324, {false, false, false, false}},
      {"exactly full", {100, 100, 108}, 324, {false, false, false}},
      {"one pixel over", {100, 100, 109}, 324, {false, false, true}},
      // Three buttons and a check box too wide to join them: the check box
      // alone on the second line.
      {"the last one moves", {84, 104, 70, 120}, 324, {false, false, false, true}},
      {"a new line starts counting again", {200, 200, 100, 300}, 324, {false, true, false, true}},
      {"a control wider than the panel keeps its own line", {400, 20}, 324, {false, true}},
      {"nothing", {}, 324, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(flow_breaks(c.widths, 8, c.avail), c.breaks) << c.what;
}

TEST(PanelLayout, TheHeightFitsTheContentWithinTheUsersAndTheWindowsLimits) {
  struct Case {
    const char* what;
    float fit, user, room, expect;
  };
  const Case cases[] = {
      {"fits its content", 300, 0, 700, 300},
      {"no taller than the window allows", 900, 0, 700, 700},
      {"no taller than the user made it", 600, 250, 700, 250},
      {"a user height above the content shows no empty space", 300, 500, 700, 300},
      {"never below the minimum", 300, 20, 700, 80},
      {"the minimum holds in a tiny window", 300, 0, 10, 80},
  };
  for (const Case& c : cases) EXPECT_EQ(panel_height(c.fit, c.user, c.room, 80), c.expect) << c.what;
}

TEST(PanelLayout, TheToastsLineIsReservedWhileTheSectionsScroll) {
  // Room for the content and a toast: the panel grows when one comes.
  EXPECT_FALSE(toast_line_reserved(500, 30, 0, 700, 80));
  EXPECT_FALSE(toast_line_reserved(670, 30, 0, 700, 80));
  // Not for both: the line stays, toast or not.
  EXPECT_TRUE(toast_line_reserved(671, 30, 0, 700, 80));
  EXPECT_TRUE(toast_line_reserved(900, 30, 0, 700, 80));
  // The user's height counts as the room.
  EXPECT_TRUE(toast_line_reserved(500, 30, 400, 700, 80));
}

TEST(PanelLayout, TheTitleBarStaysInsideTheWindow) {
  struct Case {
    const char* what;
    PanelPlace at;
    float dw, dh;
    PanelPlace expect;
  };
  const Case cases[] = {
      {"where it was", {12, 60}, 1280, 800, {12, 60}},
      // A window shrunk to 1 x 1 left the panel above and left of it.
      {"pushed above and left", {-339, -200}, 1280, 800, {0, 0}},
      {"below the bottom edge", {12, 790}, 1280, 800, {12, 774}},
      {"past the right edge", {1100, 60}, 1280, 800, {940, 60}},
      {"a window narrower than the panel", {50, 60}, 300, 800, {0, 60}},
      {"a window of one pixel", {12, 60}, 1, 1, {0, 0}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(keep_title_bar_inside(c.at, 340, 26, c.dw, c.dh), c.expect)
        << c.what << ": " << keep_title_bar_inside(c.at, 340, 26, c.dw, c.dh).x << ","
        << keep_title_bar_inside(c.at, 340, 26, c.dw, c.dh).y;
}

}  // namespace
}  // namespace tessaro
