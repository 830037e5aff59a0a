// `tessaro --render` with no display at all against the window's screenshot
// of the same automation: the same model passes into an offscreen target.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/windowed/harness.h"
#include "support/demo_writer.h"

namespace tessaro::testing {
namespace {

// The part of the window the interface leaves to the 3D view: right of the
// main panel, below the top bar, left of the log pane.
Shot view_area(const Shot& s) { return s.crop(380, 120, 440, 560); }

// Runs the program with DISPLAY and WAYLAND_DISPLAY removed; its exit status
// and output.
std::pair<int, std::string> run_without_display(const std::string& args) {
  const std::string cmd =
      "env -u DISPLAY -u WAYLAND_DISPLAY '" + std::string(TESSARO_BINARY) + "' " + args + " 2>&1";
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return {-1, ""};
  char buf[512];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  const int status = pclose(p);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// Renders `ecm` without a display at the window's size with `args` and
// compares the 3D area with the window's screenshot. Tolerance: the same
// rasteriser draws both, so pixels agree but for rare edge samples; no
// channel may differ by more than 48 and at most 0.5 % of the pixels by
// more than 8.
void expect_same_view(const ViewerResult& win, const std::string& ecm, const std::string& out,
                      const std::string& args) {
  ASSERT_EQ(win.exit_code, 0) << win.all_lines();
  ASSERT_TRUE(win.shot);
  const auto [rc, text] =
      run_without_display("--render '" + ecm + "' '" + out + "' --size " + std::to_string(win.shot->width) +
                          "x" + std::to_string(win.shot->height) + " " + args);
  ASSERT_EQ(rc, 0) << text;
  const std::optional<Shot> still = read_shot(out);
  ASSERT_TRUE(still);
  ASSERT_EQ(still->width, win.shot->width);
  ASSERT_EQ(still->height, win.shot->height);
  // The screenshot's text chunks, in the same order.
  std::vector<std::string> keys, win_keys;
  for (const auto& kv : still->texts) keys.push_back(kv.first);
  for (const auto& kv : win.shot->texts) win_keys.push_back(kv.first);
  EXPECT_EQ(keys, win_keys);

  const Shot a = view_area(*win.shot), b = view_area(*still);
  size_t off = 0, model_px = 0;
  int worst = 0;
  for (size_t i = 0; i < a.rgb.size(); i += 3) {
    int d = 0;
    for (size_t c = 0; c < 3; ++c) d = std::max(d, std::abs(int(a.rgb[i + c]) - int(b.rgb[i + c])));
    worst = std::max(worst, d);
    off += d > 8;
    model_px += std::abs(int(b.rgb[i]) - 31) > 20 || std::abs(int(b.rgb[i + 2]) - 33) > 20;
  }
  const size_t n = a.rgb.size() / 3;
  EXPECT_GT(model_px, n / 20) << "the model must fill part of the view";
  EXPECT_LE(off, n / 200) << off << " of " << n << " pixels differ, worst " << worst;
  EXPECT_LE(worst, 48);
  std::printf("headless vs window (%s): %zu of %zu pixels differ by more than 8, worst %d\n", args.c_str(),
              off, n, worst);
}

// Pixels of the 3D area that differ by more than 8 on some channel.
size_t differing(const Shot& x, const Shot& y) {
  const Shot a = view_area(x), b = view_area(y);
  size_t n = 0;
  for (size_t i = 0; i + 2 < a.rgb.size() && i + 2 < b.rgb.size(); i += 3) {
    int d = 0;
    for (size_t c = 0; c < 3; ++c) d = std::max(d, std::abs(int(a.rgb[i + c]) - int(b.rgb[i + c])));
    n += d > 8;
  }
  return n;
}

TEST(HeadlessRender, MatchesTheWindowsPictureOfTheSameView) {
  const std::string dir = fixture_dir();
  write_demo(dir);
  const std::string ecm = dir + "/demo.ecm";
  // The window on action 1 (the walk), frame 7, from an angle of its own;
  // effects off on both sides.
  const ViewerResult walk = run_viewer(ViewerRun()
                                           .model(ecm)
                                           .set("TESSARO_SELFTEST_ACTION", "1")
                                           .set("TESSARO_SELFTEST_ANIMFRAME", "7")
                                           .set("TESSARO_SELFTEST_ANGLES", "150,70")
                                           .set("TESSARO_SELFTEST_EFFECTS", "0"));
  expect_same_view(walk, ecm, dir + "/walk.png", "--action 行走 --frame 7 --angles 150,70 --no-effects");
  // The start action on frame 0 with the always-on aura, prewarmed alike.
  const ViewerResult idle = run_viewer(ViewerRun().model(ecm).set("TESSARO_SELFTEST_ANIMFRAME", "0"));
  expect_same_view(idle, ecm, dir + "/idle.png", "--frame 0");
  // ... which the comparison covers: without effects the picture differs.
  ASSERT_TRUE(idle.shot);
  const auto [rc, text] =
      run_without_display("--render '" + ecm + "' '" + dir + "/bare.png' --size 1280x800 --no-effects");
  ASSERT_EQ(rc, 0) << text;
  const std::optional<Shot> bare = read_shot(dir + "/bare.png");
  ASSERT_TRUE(bare);
  EXPECT_GT(differing(*idle.shot, *bare), 300u) << "the aura must be in the compared view";
}

// Where EGL gives no context a hidden window carries it (forced here with
// TESSARO_OFFSCREEN=glfw on the test's display): the same picture.
TEST(HeadlessRender, TheHiddenWindowFallbackDrawsTheSamePicture) {
  const std::string dir = fixture_dir();
  write_demo(dir);
  const std::string ecm = dir + "/demo.ecm";
  const std::string args = " --render '" + ecm + "' '" + dir + "/%s.png' --size 320x200 --frame 3";
  auto with = [&](const char* name) {
    std::string a = args;
    a.replace(a.find("%s"), 2, name);
    return a;
  };
  int glfw_rc = -1;
  ViewerResult r = run_viewer(ViewerRun().no_screenshot().interact([&](const Session& s) {
    glfw_rc = s.sh("TESSARO_OFFSCREEN=glfw '" + std::string(TESSARO_BINARY) + "'" + with("glfw"));
  }));
  ASSERT_EQ(glfw_rc, 0) << r.all_lines();
  const auto [rc, text] = run_without_display(with("egl").substr(1));
  ASSERT_EQ(rc, 0) << text;
  const std::optional<Shot> a = read_shot(dir + "/glfw.png"), b = read_shot(dir + "/egl.png");
  ASSERT_TRUE(a && b);
  ASSERT_EQ(a->width, 320);
  size_t off = 0;
  for (size_t i = 0; i < a->rgb.size(); ++i) off += std::abs(int(a->rgb[i]) - int(b->rgb[i])) > 8;
  EXPECT_LE(off, a->rgb.size() / 200) << off;
}

TEST(HeadlessRender, NeedsNoDisplayAndRefusesSlips) {
  const std::string dir = fixture_dir();
  write_demo(dir);
  const std::string ecm = dir + "/demo.ecm";
  struct Case {
    std::string args;
    int rc;
    std::string says;
  };
  const Case cases[] = {
      {"'" + ecm + "' '" + dir + "/a.png' --size 64x48", 0, "64x48 ->"},
      {"'" + ecm + "' '" + dir + "/demo.ski'", 2, ".png"},  // never over an engine file
      {"'" + ecm + "' '" + dir + "/b.png' --action нет", 2, "нет действия"},
      {"'" + ecm + "' '" + dir + "/b.png' --size 0x10", 2, "usage"},
      {"'" + ecm + "' '" + dir + "/b.png' --angles 1", 2, "usage"},
      {"'" + dir + "/missing.ecm' '" + dir + "/b.png'", 1, "не загружено"},
  };
  for (const Case& c : cases) {
    const auto [rc, text] = run_without_display("--render " + c.args);
    EXPECT_EQ(rc, c.rc) << c.args << "\n" << text;
    EXPECT_NE(text.find(c.says), std::string::npos) << c.args << "\n" << text;
  }
  const std::optional<Shot> small = read_shot(dir + "/a.png");
  ASSERT_TRUE(small);
  EXPECT_EQ(small->width, 64);
  EXPECT_FALSE(read_shot(dir + "/b.png"));
}

}  // namespace
}  // namespace tessaro::testing
