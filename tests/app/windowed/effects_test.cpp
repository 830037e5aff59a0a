// Effects in the real program under Xvfb: drawn near their hook, blended as
// their codes say, switched with their action, explained when missing, and
// the same picture for the same automation and fixed frame time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "app/cli/cli.h"
#include "app/core/camera.h"
#include "app/windowed/harness.h"
#include "support/demo_writer.h"
#include "support/doc_writer.h"
#include "support/gfx_writer.h"
#include "support/writer.h"

namespace tessaro::testing {
namespace {

constexpr int W = 1280, H = 800;
// The window left of the main panel's edge and between the bars is the view.
constexpr int VIEW_X0 = 380, VIEW_Y0 = 40, VIEW_Y1 = 770;

// Still pictures: the animation pinned on frame 0 (a skinned model does not
// spin), a fixed frame time.
ViewerRun still(const std::string& ski, const std::string& effects) {
  return ViewerRun()
      .model(ski)
      .run_frames(6)
      .set("TESSARO_SELFTEST_ANGLES", "180,90")
      .set("TESSARO_SELFTEST_ANIMFRAME", "0")
      .set("TESSARO_SELFTEST_DT", "0.04")
      .set("TESSARO_SELFTEST_EFFECTS", effects);
}

// The demo model with its effect document replaced by `elements` on the
// head hook, moved `side` engine units along its X (across the screen seen
// from the front, beside the head, where only the clear colour is behind), and optionally with
// actions instead of the plain block.
std::string demo_with(const std::vector<GfxElementDesc>& elements, double side = 0.6,
                      const std::vector<EcmActionDesc>& actions = {}, bool plain = true) {
  const std::string dir = fixture_dir();
  const std::string ski = write_demo(dir);
  GfxDesc d;
  d.elements = elements;
  write_file(dir + "/gfx/demo/demo_aura.gfx", write_gfx(d));
  EcmDesc e = demo_ecm_desc();
  e.blocks[0].values[2].second = f6(side) + ", 0.000000, 0.000000";
  if (!plain) e.blocks.clear();
  e.actions = actions;
  write_file(dir + "/demo.ecm", write_ecm(e));
  return ski;
}

// A camera-facing untextured square of the given colour and blend.
GfxElementDesc square(int64_t argb, const std::string& dest_blend, double size = 0.3) {
  GfxKeyDesc k;
  k.color = argb;
  GfxElementDesc q = bare_decal(101, "q", size, size, k);
  set_key(q, "DestBlend", dest_blend);
  return q;
}

// The first effect's anchor in world space (the unspun model at time 0).
std::array<double, 3> anchor(const std::string& ski) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  cli_effects({ski});
  std::string out = ::testing::internal::GetCapturedStdout();
  ::testing::internal::GetCapturedStderr();
  nlohmann::json j = nlohmann::json::parse(out);
  const nlohmann::json& m = j["instances"].at(0)["model_matrix"];
  return {m[0][3].get<double>(), m[1][3].get<double>(), m[2][3].get<double>()};
}

// Where a world point lands in the window, from the camera read-out.
std::pair<double, double> project(const ViewerResult& r, const std::array<double, 3>& p) {
  static const std::regex re(
      R"(цель=\(([-\d.]+), ([-\d.]+), ([-\d.]+)\) радиус=([-\d.]+) углы=\(([-\d.]+), ([-\d.]+)\))");
  std::smatch m;
  const std::string line = r.line_starting("TESSARO_SELFTEST: камера");
  EXPECT_TRUE(std::regex_search(line, m, re)) << line;
  OrbitCamera c;
  c.target = Vector(std::stod(m[1]), std::stod(m[2]), std::stod(m[3]));
  c.radius = std::stod(m[4]);
  c.angle_x = std::stod(m[5]);
  c.angle_y = std::stod(m[6]);
  c.aspect = double(W) / H;
  Matrix pv = c.projection_matrix() * c.view_matrix();
  double clip[4];
  for (int i = 0; i < 4; ++i) clip[i] = pv(i, 0) * p[0] + pv(i, 1) * p[1] + pv(i, 2) * p[2] + pv(i, 3);
  return {(clip[0] / clip[3] + 1) / 2 * W, (1 - clip[1] / clip[3]) / 2 * H};
}

// Pixels of the view whose colours differ by more than `tol` on a channel.
std::vector<std::pair<int, int>> differing(const Shot& a, const Shot& b, int tol = 12) {
  std::vector<std::pair<int, int>> out;
  for (int y = VIEW_Y0; y < VIEW_Y1; ++y)
    for (int x = VIEW_X0; x < W; ++x) {
      auto p = a.at(x, y), q = b.at(x, y);
      for (int k = 0; k < 3; ++k)
        if (std::abs(p[size_t(k)] - q[size_t(k)]) > tol) {
          out.emplace_back(x, y);
          break;
        }
    }
  return out;
}

std::pair<int, int> summary_problems(const ViewerResult& r) {
  const std::string line = r.line_starting("TESSARO_SELFTEST: лог модели — записей ");
  int n = 0, errors = -1, warns = -1;
  if (std::sscanf(line.c_str(), "TESSARO_SELFTEST: лог модели — записей %d (ошиб. %d, пред. %d).", &n,
                  &errors, &warns) != 3)
    return {-1, -1};
  return {errors, warns};
}

TEST(Effects, OnAndOffDifferOnlyNearTheHook) {
  const std::string ski = write_demo(fixture_dir());
  ViewerResult on = run_viewer(still(ski, "1"));
  ViewerResult off = run_viewer(still(ski, "0"));
  ASSERT_TRUE(on.shot && off.shot) << on.all_lines();
  std::vector<std::pair<int, int>> diff = differing(*on.shot, *off.shot);
  EXPECT_GT(diff.size(), 200u);
  auto [hx, hy] = project(on, anchor(ski));
  size_t far = 0;
  for (auto [x, y] : diff) far += std::hypot(x - hx, y - hy) > 160;
  EXPECT_EQ(far, 0u) << "hook at " << hx << ", " << hy << " of " << diff.size();
}

TEST(Effects, AdditiveAndAlphaBlendingOverTheClearColour) {
  // Opaque mid grey beside the head.
  struct Case {
    const char* dest;
    int expected;  // 31 clear + 128, or 128 alone
  };
  for (const Case& c : {Case{"2", 159}, Case{"6", 128}, Case{"1", 159}}) {
    const std::string ski = demo_with({square(int64_t(0xFF808080u) - (int64_t(1) << 32), c.dest)});
    ViewerResult r = run_viewer(still(ski, "1"));
    ASSERT_TRUE(r.shot) << r.all_lines();
    auto [x, y] = project(r, anchor(ski));
    auto m = r.shot->mean(int(x), int(y), 2);
    EXPECT_NEAR(m[1], c.expected, 8) << "DestBlend " << c.dest << " at " << x << ", " << y;
  }
}

// An opaque grey square in front of the head, its inner half over the head
// and its outer half over the clear colour: alpha blending shows the grey
// over both, additive blending adds it to what lies behind.
TEST(Effects, BlendingOverTheModelBehindHalfTheEffect) {
  auto brightness = [](const std::array<double, 3>& c) { return (c[0] + c[1] + c[2]) / 3; };
  struct Result {
    std::array<double, 3> head, clear;
  };
  auto run = [&](const char* dest, const char* shown = "1") {
    const std::string ski = demo_with({square(int64_t(0xFF808080u) - (int64_t(1) << 32), dest, 0.3)});
    const std::string ecm = ski.substr(0, ski.size() - 4) + ".ecm";
    EcmDesc e = demo_ecm_desc();
    e.blocks[0].values[2].second = "0.200000, -0.150000, 0.500000";
    write_file(ecm, write_ecm(e));
    ViewerResult r = run_viewer(still(ski, shown));
    EXPECT_TRUE(r.shot) << r.all_lines();
    const std::array<double, 3> a = anchor(ski);
    // Engine X is the viewer's -Z: 0.1 towards the head, 0.12 away from it.
    auto [hx, hy] = project(r, {a[0], a[1], a[2] + 0.1});
    auto [cx, cy] = project(r, {a[0], a[1], a[2] - 0.12});
    return Result{r.shot->mean(int(hx), int(hy), 2), r.shot->mean(int(cx), int(cy), 2)};
  };
  Result alpha = run("6"), add = run("2"), none = run("6", "0");
  // Without effects the inner point shows the head and the outer one the clear colour.
  EXPECT_GT(std::abs(brightness(none.head) - 31), 20);
  EXPECT_NEAR(brightness(none.clear), 31, 4);
  EXPECT_NEAR(brightness(alpha.head), 128, 8);
  EXPECT_NEAR(brightness(alpha.clear), 128, 8);
  EXPECT_NEAR(brightness(add.clear), 159, 8);
  EXPECT_GT(brightness(add.head), brightness(add.clear) + 20);
}

TEST(Effects, ActionBoundEffectShowsOnlyWhileItsActionPlays) {
  EcmActionDesc walk;
  walk.name = "行走";
  walk.effects = {
      {{{"FxFilePath", DEMO_GFX_FILE}, {"HookName", DEMO_HOOK}, {"HookOffset", "0.6, 0, 0"}}, {}, {}}};
  const std::string ski =
      demo_with({square(int64_t(0xFF00FF00u) - (int64_t(1) << 32), "2", 0.4)}, 0.6, {walk}, false);
  auto green = [](const Shot& s) {
    size_t n = 0;
    for (int y = VIEW_Y0; y < VIEW_Y1; ++y)
      for (int x = VIEW_X0; x < W; ++x) {
        auto p = s.at(x, y);
        n += p[1] > p[0] + 80 && p[1] > p[2] + 80;
      }
    return n;
  };
  ViewerResult idle = run_viewer(still(ski, "1"));
  ViewerResult walking = run_viewer(still(ski, "1").set("TESSARO_SELFTEST_ACTION", "1"));
  ASSERT_TRUE(idle.shot && walking.shot) << walking.all_lines();
  EXPECT_EQ(green(*idle.shot), 0u);
  EXPECT_GT(green(*walking.shot), 500u);
}

TEST(Effects, AnActionBoundEffectForcedOnInThePanelShowsWithAnotherAction) {
  // The walk's effect, forced on through its check box in the Effects
  // section while the idle plays.
  EcmActionDesc walk;
  walk.name = "行走";
  walk.effects = {
      {{{"FxFilePath", DEMO_GFX_FILE}, {"HookName", DEMO_HOOK}, {"HookOffset", "0.6, 0, 0"}}, {}, {}}};
  const std::string ski =
      demo_with({square(int64_t(0xFF00FF00u) - (int64_t(1) << 32), "2", 0.4)}, 0.6, {walk}, false);
  auto green = [](const Shot& s) {
    size_t n = 0;
    for (int y = VIEW_Y0; y < VIEW_Y1; ++y)
      for (int x = VIEW_X0; x < W; ++x) {
        auto p = s.at(x, y);
        n += p[1] > p[0] + 80 && p[1] > p[2] + 80;
      }
    return n;
  };
  auto click = [](const Session& s, int x, int y) {
    s.xdo("mousemove --window " + s.window + " " + std::to_string(x) + " " + std::to_string(y));
    s.pause(250);
    s.xdo("click 1");
    s.pause(250);
  };
  // Places of the panel's layout for this model: the Model header (closed,
  // so the Effects section's action list is in view), then the check box
  // of "行走 (1)".
  ViewerResult forced = run_viewer(still(ski, "1").interact([&](const Session& s) {
    s.focus();
    click(s, 100, 165);
    click(s, 32, 637);
    s.pause(500);
  }));
  ViewerResult idle = run_viewer(still(ski, "1").interact([&](const Session& s) {
    s.focus();
    click(s, 100, 165);
    s.pause(500);
  }));
  ASSERT_TRUE(forced.shot && idle.shot) << forced.all_lines();
  EXPECT_EQ(green(*idle.shot), 0u);
  EXPECT_GT(green(*forced.shot), 500u);
  // The idle still plays: the effect is on by the check box alone.
  EXPECT_NE(forced.line_starting("TESSARO_SELFTEST: камера").find("модель=demo"), std::string::npos);
}

TEST(Effects, MissingFilesAndSpritesAreDrawnWithoutAndExplained) {
  const std::string dir = fixture_dir();
  const std::string ski = write_demo(dir);
  EcmDesc e = demo_ecm_desc();
  GfxDesc lost;
  lost.elements = {gfx_billboard("b", "nosuch.dds", 0.5, 0.5)};
  write_file(dir + "/gfx/lost.gfx", write_gfx(lost));
  e.blocks.push_back({{{"FxFilePath", "gone.gfx"}, {"HookName", DEMO_HOOK}}, {}, {}});
  e.blocks.push_back({{{"FxFilePath", "lost.gfx"}, {"HookName", DEMO_HOOK}}, {}, {}});
  write_file(dir + "/demo.ecm", write_ecm(e));
  ViewerResult r = run_viewer(still(ski, "1"));
  ASSERT_EQ(r.exit_code, 0) << r.all_lines();
  // Errors: the missing file and "3 effects, 2 loaded"; the warning: the sprite.
  EXPECT_EQ(summary_problems(r), std::make_pair(2, 1)) << r.all_lines();
  EXPECT_TRUE(r.all_lines().find("TESSARO: эффектов 2 ") != std::string::npos) << r.all_lines();
}

TEST(Effects, SameAutomationAndFrameTimeGiveTheSamePicture) {
  const std::string ski = write_demo(fixture_dir());
  auto run = [&] {
    return run_viewer(ViewerRun()
                          .model(ski)
                          .run_frames(8)
                          .set("TESSARO_SELFTEST_ANGLES", "180,90")
                          .set("TESSARO_SELFTEST_DT", "0.05"));
  };
  ViewerResult a = run(), b = run();
  ASSERT_TRUE(a.shot && b.shot);
  EXPECT_EQ(differing(*a.shot, *b.shot, 0).size(), 0u);
}

}  // namespace
}  // namespace tessaro::testing
