// The bars' and the log pane's rules that need no window: positions for a
// window size, the model list's height, the pick label, the status line.
#include "app/core/bar_layout.h"

#include <gtest/gtest.h>

#include "i18n.h"

namespace tessaro {
namespace {

// The expected pane widths are 34% of the window, held between 240 and 460, with a right margin of
// 8. At 1280 that gives 435.2 and x = 1280 - 435.2 - 8 = 836.8. The 620-wide top bar is centred,
// but at 600 this would put it at -10, so it stops at 8.
TEST(BarLayout, PiecesForThreeWindowWidths) {
  struct Case {
    float w, h;
    float pane_w, pane_x, top_x;
  } cases[] = {
      {600, 500, 240.0f, 352.0f, 8.0f},
      {1280, 800, 435.2f, 836.8f, 330.0f},
      {1920, 1080, 460.0f, 1452.0f, 650.0f},
  };
  for (const Case& c : cases) {
    const BarRect pane = log_pane_rect(c.w, c.h);
    EXPECT_FLOAT_EQ(pane.w, c.pane_w) << c.w;
    EXPECT_FLOAT_EQ(pane.x, c.pane_x) << c.w;
    EXPECT_FLOAT_EQ(pane.y, 52.0f);
    EXPECT_FLOAT_EQ(pane.h, c.h - 92.0f);
    const BarRect top = topbar_rect(c.w);
    EXPECT_FLOAT_EQ(top.x, c.top_x) << c.w;
    EXPECT_FLOAT_EQ(top.y, 8.0f);
    EXPECT_FLOAT_EQ(top.w, 620.0f);
    const BarRect stat = statbar_rect(c.w, c.h);
    EXPECT_FLOAT_EQ(stat.x, 0.0f);
    EXPECT_FLOAT_EQ(stat.y, c.h - 30.0f);
    EXPECT_FLOAT_EQ(stat.w, c.w);
    EXPECT_FLOAT_EQ(stat.h, 30.0f);
  }
}

TEST(BarLayout, ModelListHeightAndPickLabel) {
  // The heights follow 22 per row plus 8, so 3 rows give 74 and 16 give 360, the cap. An empty
  // list keeps the height of one row.
  const std::pair<size_t, float> heights[] = {{0, 30}, {1, 30}, {3, 74}, {16, 360}, {17, 360}, {40, 360}};
  for (auto [n, h] : heights) EXPECT_FLOAT_EQ(nav_list_height(n), h) << n;
  // The index counts from zero and -1 means no pick, so it is shown as 0 of 5 with a dash for the
  // name.
  EXPECT_EQ(pick_label(-1, 5, std::nullopt, false), "0/5 · —  »");
  EXPECT_EQ(pick_label(2, 5, std::string("弓手"), true), "3/5 · 弓手  «");
}

TEST(BarLayout, StatusLineInBothLanguagesAndTheKeyHintRule) {
  StatusCounts c;
  c.vertices = 12345;
  c.triangles = 20001;
  c.parts = 4;
  c.bones = 56;
  c.clip_frames = 30;
  c.actions = 3;
  c.effects = 2;
  set_lang("en");
  EXPECT_EQ(status_line(c),
            "12 345 vertices · 20 001 triangles · 4 parts · 56 bones · animation (30 frames) · 2 effects");
  // While a frame count is set it takes precedence over the action count; clearing it brings "3
  // actions" into the line.
  c.clip_frames.reset();
  EXPECT_EQ(status_line(c),
            "12 345 vertices · 20 001 triangles · 4 parts · 56 bones · animation (3 actions) · 2 effects");
  c.actions = 0;
  c.effects = 1;
  c.bones = 0;
  EXPECT_EQ(status_line(c),
            "12 345 vertices · 20 001 triangles · 4 parts · 0 bones · no animation · 1 effect");
  // Russian picks the word form from the last digits: 20 001 takes the singular, 4 the form for
  // few, and 0 the form for many.
  set_lang("ru");
  c.clip_frames = 1;
  EXPECT_EQ(status_line(c),
            "12 345 вершин · 20 001 треугольник · 4 части · 0 костей · анимация (1 кадр) · 1 эффект");
  // The last two widths add up to 1100. A spare 180 is enough, but 60 is not, so the rule demands
  // a gap beyond the bare sum.
  EXPECT_TRUE(key_hint_fits(1280, 700, 400));
  EXPECT_FALSE(key_hint_fits(1160, 700, 400));
  EXPECT_FALSE(key_hint_fits(600, 700, 400));
}

}  // namespace
}  // namespace tessaro
