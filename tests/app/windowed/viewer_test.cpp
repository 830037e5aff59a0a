// The real program under Xvfb: each test names its inputs (model, switches)
// and what the printed lines and the screenshot must show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>

#include "app/cli/png_io.h"
#include "render/draw_list.h"
#include "app/windowed/harness.h"
#include "brand.h"
#include "support/anim_writer.h"
#include "support/demo_writer.h"
#include "support/scratch.h"
#include "support/writer.h"

namespace tessaro::testing {
namespace {

std::string summary(int n, int errors, int warns) {
  return "TESSARO_SELFTEST: лог модели — записей " + std::to_string(n) + " (ошиб. " + std::to_string(errors) +
         ", пред. " + std::to_string(warns) + ").";
}

// The error and warning counts of the model-log summary line, or (-1, -1).
std::pair<int, int> summary_problems(const ViewerResult& r) {
  const std::string line = r.line_starting("TESSARO_SELFTEST: лог модели — записей ");
  int n = 0, errors = -1, warns = -1;
  if (std::sscanf(line.c_str(), "TESSARO_SELFTEST: лог модели — записей %d (ошиб. %d, пред. %d).", &n,
                  &errors, &warns) != 3)
    return {-1, -1};
  return {errors, warns};
}

// The errors and warnings the summary must count: the test's own, plus the
// model's warnings, which are printed as they are added ("TESSARO WARN: ...",
// "TESSARO ERROR: ...").
std::pair<int, int> expected_problems(const ViewerResult& r, int errors, int warns) {
  for (const std::string& l : r.lines) {
    if (l.rfind("TESSARO WARN: ", 0) == 0 && l.find("лимита шейдера") == std::string::npos) ++warns;
    if (l.rfind("TESSARO ERROR: ", 0) == 0) ++errors;
  }
  return {errors, warns};
}

// The middle of the window, clear of the interface's panels and bars.
// Clear of the main panel on the left and the log pane on the right.
Shot view_area(const Shot& s) { return s.crop(380, 120, 440, 560); }

const std::array<int, 3> CHECKER_LIGHT{230, 200, 90};
const std::array<int, 3> CHECKER_DARK{60, 70, 120};
const std::array<int, 3> CLEAR{31, 31, 33};  // (0.12, 0.12, 0.13)

// A one-colour texture file.
void write_texture(const std::string& path, std::array<uint8_t, 3> rgb) {
  std::vector<uint8_t> px(16 * 16 * 4);
  for (size_t i = 0; i < px.size(); i += 4) {
    px[i] = rgb[0];
    px[i + 1] = rgb[1];
    px[i + 2] = rgb[2];
    px[i + 3] = 255;
  }
  ASSERT_EQ(write_png_rgba(path, 16, 16, px.data()), "");
}

// The cube's checker as a texture file.
void write_checker(const std::string& path) {
  const std::vector<uint8_t> px = checker_rgba(64);
  ASSERT_EQ(write_png_rgba(path, 64, 64, px.data()), "");
}

struct BoxPart {
  std::string texture;                   // texture name in the .ski ("" for none)
  std::array<float, 3> center{0, 0, 0};  // engine coordinates
  std::array<float, 3> half{0.5f, 0.5f, 0.5f};
  float alpha = 1.0f;  // material diffuse alpha
  bool two_sided = false;
  bool bad_index = false;   // one triangle names a vertex the mesh lacks
  bool nan_vertex = false;  // the first vertex's position is NaN
};

// A .ski of rigid boxes, one mesh, texture and material each.
std::string write_boxes(const std::string& dir, const std::string& name, const std::vector<BoxPart>& parts) {
  SkiDesc d;
  for (size_t i = 0; i < parts.size(); ++i) {
    d.textures.push_back(parts[i].texture);
    SkiMaterialDesc m;
    m.diffuse[3] = parts[i].alpha;
    m.two_sided = parts[i].two_sided;
    d.materials.push_back(m);
    d.meshes.push_back(engine_box("part" + std::to_string(i), parts[i].center, parts[i].half, false, 0,
                                  uint32_t(i), uint32_t(i)));
    if (parts[i].bad_index) d.meshes.back().indices[4] = 999;
    if (parts[i].nan_vertex) d.meshes.back().vertices[0].pos[0] = std::numeric_limits<float>::quiet_NaN();
  }
  return write_file(dir + "/" + name, write_ski(d));
}

bool near(std::array<double, 3> got, std::array<int, 3> want, double tol) {
  for (int k = 0; k < 3; ++k)
    if (std::abs(got[k] - want[k]) > tol) return false;
  return true;
}

std::string str(std::array<double, 3> c) {
  return "(" + std::to_string(int(c[0])) + ", " + std::to_string(int(c[1])) + ", " +
         std::to_string(int(c[2])) + ")";
}

// Most colour changes between the checker's two colours along a row near
// the middle (rows on a cell boundary blend both colours, so several are
// tried).
int checker_edges_across(const Shot& s) {
  int most = 0;
  for (int y = s.height / 2 - 30; y <= s.height / 2 + 30; y += 6) {
    int edges = 0, last = -1;
    for (int x = 0; x < s.width; ++x) {
      auto c = s.at(x, y);
      int kind = c[0] > 150 && c[2] < 130 ? 0 : (c[2] > 90 && c[0] < 100 ? 1 : -1);
      if (kind < 0) continue;
      if (last >= 0 && kind != last) ++edges;
      last = kind;
    }
    most = std::max(most, edges);
  }
  return most;
}

// Pixels that `with` changed against `without`, by the channel that rose
// the most: where the gizmo's red, green and blue lines were drawn.
struct Hues {
  size_t red = 0, green = 0, blue = 0;
};
Hues changed_hues(const Shot& with, const Shot& without) {
  Hues h;
  for (size_t i = 0; i + 2 < with.rgb.size() && i + 2 < without.rgb.size(); i += 3) {
    int d[3];
    for (int k = 0; k < 3; ++k) d[k] = int(with.rgb[i + size_t(k)]) - int(without.rgb[i + size_t(k)]);
    if (std::abs(d[0]) + std::abs(d[1]) + std::abs(d[2]) < 60) continue;
    const int top = std::max({d[0], d[1], d[2]});
    h.red += top == d[0];
    h.green += top == d[1] && top != d[0];
    h.blue += top == d[2] && top != d[0] && top != d[1];
  }
  return h;
}

std::string frames_line(int n) {
  return "TESSARO_SELFTEST: отрисовано " + std::to_string(n) + " кадров без ошибок.";
}

TEST(Viewer, WithoutAModelTheCheckerCubeSpinsUnderTheBaseTitle) {
  ViewerResult r = run_viewer(ViewerRun().title());
  ASSERT_EQ(r.exit_code, 0) << r.all_lines();
  EXPECT_TRUE(r.has_line(frames_line(40))) << r.all_lines();
  EXPECT_TRUE(r.has_line(summary(0, 0, 0))) << r.all_lines();
  EXPECT_EQ(r.title, TITLE);
  ASSERT_TRUE(r.shot);
  EXPECT_EQ(r.shot->width, 1280);
  EXPECT_EQ(r.shot->height, 800);
  // Both checker colours, lit by the camera light (shade 1 facing it).
  EXPECT_GT(r.shot->count_near(CHECKER_LIGHT, 25), 5000u);
  EXPECT_GT(r.shot->count_near(CHECKER_DARK, 25), 5000u);
  EXPECT_TRUE(near(r.shot->mean(5, 5, 2), CLEAR, 2)) << str(r.shot->mean(5, 5, 2));
}

// A start with no cached atlas and no self-test frame count draws at once
// with the small atlas; the full one, rasterised on the worker thread, is
// cached and swapped in while the window runs, and the program closes
// cleanly. The font line is the one a self-test run prints.
TEST(Viewer, AStartWithoutAnAtlasCacheSwapsInTheFullAtlasWhileRunning) {
  if (!std::filesystem::exists("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"))
    GTEST_SKIP() << "fonts-noto-cjk is not installed";
  TempTree cache("viewer_font_cache");
  bool cached = false;
  ViewerResult r = run_viewer(ViewerRun()
                                  .no_screenshot()
                                  .set("TESSARO_CACHE_DIR", cache.root())
                                  .interact([&](const Session& s) {
                                    for (int i = 0; i < 600 && !cached; ++i) {
                                      cached = !std::filesystem::is_empty(cache.root());
                                      if (!cached) s.pause(100);
                                    }
                                    s.pause(500);  // frames after the swap
                                  })
                                  .run_frames(0));
  ASSERT_EQ(r.exit_code, 0) << r.all_lines();
  EXPECT_TRUE(cached);
  ViewerResult plain = run_viewer(ViewerRun().run_frames(1).no_screenshot());
  auto font_line = [](const ViewerResult& v) {
    for (const std::string& l : v.lines)
      if (l.starts_with("TESSARO: шрифт")) return l;
    return std::string();
  };
  EXPECT_FALSE(font_line(plain).empty()) << plain.all_lines();
  EXPECT_EQ(font_line(r), font_line(plain)) << r.all_lines();
}

TEST(Viewer, TheCubeShowsItsOutside) {
  // Level with the cube and facing one face: from outside that face's eight
  // cells span the row; from inside the far face and both side walls would
  // show three times as many. One frame: the first frame does not spin.
  ViewerResult r = run_viewer(ViewerRun().run_frames(1).set("TESSARO_SELFTEST_ANGLES", "180,90"));
  ASSERT_TRUE(r.shot) << r.all_lines();
  const int edges = checker_edges_across(view_area(*r.shot));
  EXPECT_GE(edges, 7);
  EXPECT_LE(edges, 10);
}

TEST(Viewer, AModelWoundAsTheEngineWindsShowsItsOutside) {
  // Same measure as the cube: a checker-textured box, level and facing one
  // face, must show that face's eight cells across, not the inside walls.
  const std::string dir = fixture_dir();
  write_checker(dir + "/checker.png");
  const std::string ski = write_boxes(dir, "box.ski", {{.texture = "checker.png"}});
  ViewerResult r = run_viewer(ViewerRun().model(ski).run_frames(1).set("TESSARO_SELFTEST_ANGLES", "180,90"));
  ASSERT_TRUE(r.shot) << r.all_lines();
  const int edges = checker_edges_across(view_area(*r.shot));
  EXPECT_GE(edges, 7);
  EXPECT_LE(edges, 10);
}

TEST(Viewer, TheDemoModelOpensWithBothTexturesDecoded) {
  const std::string ski = write_demo(fixture_dir());
  ViewerResult r = run_viewer(ViewerRun().model(ski));
  ASSERT_EQ(r.exit_code, 0) << r.all_lines();
  EXPECT_TRUE(r.has_line(frames_line(3))) << r.all_lines();
  EXPECT_EQ(summary_problems(r), expected_problems(r, 0, 0)) << r.all_lines();
  ASSERT_TRUE(r.shot);
  // The tunic's orange (DXT1) and the cape's violet (DXT5) in the view.
  const Shot view = view_area(*r.shot);
  size_t orange = 0, violet = 0;
  for (size_t i = 0; i + 2 < view.rgb.size(); i += 3) {
    const int red = view.rgb[i], green = view.rgb[i + 1], blue = view.rgb[i + 2];
    orange += red > blue + 60 && red > green + 20;
    violet += blue > red + 40 && blue > green + 40;
  }
  EXPECT_GT(orange, 2000u);
  EXPECT_GT(violet, 200u);
}

TEST(Viewer, ATexturedModelShowsItsTextureAtTheCentre) {
  const std::string dir = fixture_dir();
  write_texture(dir + "/teal.png", {40, 160, 220});
  const std::string ski = write_boxes(dir, "box.ski", {{.texture = "teal.png"}});
  ViewerResult r = run_viewer(ViewerRun().model(ski).title());
  ASSERT_EQ(r.exit_code, 0) << r.all_lines();
  EXPECT_TRUE(r.has_line(frames_line(40))) << r.all_lines();
  EXPECT_EQ(summary_problems(r), expected_problems(r, 0, 0)) << r.all_lines();
  EXPECT_EQ(r.title, std::string("box.ski \u2014 ") + TITLE);
  ASSERT_TRUE(r.shot);
  auto c = r.shot->mean(640, 400, 3);
  EXPECT_TRUE(near(c, {40, 160, 220}, 14)) << str(c);
  EXPECT_EQ(view_area(*r.shot).count_near(CHECKER_LIGHT, 20), 0u);
}

// A NaN first vertex once made the camera's target and radius NaN: a blank
// view and no word of it. The box leaves the vertex out and says so.
TEST(Viewer, ANonFiniteVertexLeavesTheCameraOnTheRestWithAWarning) {
  const std::string dir = fixture_dir();
  write_texture(dir + "/teal.png", {40, 160, 220});
  const std::string ski = write_boxes(dir, "odd.ski", {{.texture = "teal.png", .nan_vertex = true}});
  ViewerResult r = run_viewer(ViewerRun().model(ski));
  ASSERT_EQ(r.exit_code, 0) << r.all_lines();
  EXPECT_TRUE(r.has_line(
      "TESSARO WARN: Вершин с нечисловыми координатами: 1 — рамка модели и камера строятся без них."))
      << r.all_lines();
  EXPECT_EQ(summary_problems(r), expected_problems(r, 0, 0)) << r.all_lines();
  const std::string camera = r.line_starting("TESSARO_SELFTEST: камера — ");
  EXPECT_EQ(camera.find("nan"), std::string::npos) << camera;
  ASSERT_TRUE(r.shot);
  EXPECT_TRUE(near(r.shot->mean(640, 400, 3), {40, 160, 220}, 14)) << str(r.shot->mean(640, 400, 3));
}

TEST(Viewer, AModelFarFromItsOriginSpinsInFrame) {
  // Stored 40 units from its origin, as a weapon held at its grip: turning
  // about the origin would swing it out of the picture within a second.
  const std::string dir = fixture_dir();
  write_texture(dir + "/teal.png", {40, 160, 220});
  const std::string ski = write_boxes(dir, "far.ski", {{.texture = "teal.png", .center = {40, 0, 0}}});
  ViewerResult r = run_viewer(ViewerRun().model(ski).interact([](const Session& s) { s.pause(1500); }));
  ASSERT_EQ(r.exit_code, 0) << r.all_lines();
  ASSERT_TRUE(r.shot);
  auto c = r.shot->mean(640, 400, 3);
  EXPECT_TRUE(near(c, {40, 160, 220}, 14)) << str(c);
  EXPECT_GT(view_area(*r.shot).count_near({40, 160, 220}, 20), 20000u);
}

TEST(Viewer, AMissingTextureDrawsTheBaseColourWithAWarning) {
  const std::string dir = fixture_dir();
  const std::string ski = write_boxes(dir, "bare.ski", {{.texture = "textures\\gone.dds"}});
  ViewerResult r = run_viewer(ViewerRun().model(ski));
  ASSERT_EQ(r.exit_code, 0) << r.all_lines();
  EXPECT_EQ(summary_problems(r), expected_problems(r, 0, 1)) << r.all_lines();
  ASSERT_TRUE(r.shot);
  // (0.75, 0.72, 0.68) under the camera light.
  auto c = r.shot->mean(640, 400, 3);
  EXPECT_TRUE(near(c, {191, 184, 173}, 10)) << str(c);
}

TEST(Viewer, APathThatDoesNotExistLeavesTheCube) {
  const std::string missing = fixture_dir() + "/nope.ski";
  ViewerResult r = run_viewer(ViewerRun().model(missing).title());
  ASSERT_EQ(r.exit_code, 0) << r.all_lines();
  const std::string fail = r.line_starting("TESSARO: не загружено '" + missing + "': ");
  EXPECT_FALSE(fail.empty()) << r.all_lines();
  EXPECT_TRUE(r.has_line(summary(0, 0, 0))) << r.all_lines();
  EXPECT_EQ(r.title, TITLE);
  ASSERT_TRUE(r.shot);
  EXPECT_GT(r.shot->count_near(CHECKER_LIGHT, 25), 5000u);
}

TEST(Viewer, AMeshThatCannotBeUploadedIsLeftOutAndTheRestIsDrawn) {
  const std::string dir = fixture_dir();
  write_texture(dir + "/teal.png", {40, 160, 220});
  write_texture(dir + "/red.png", {255, 0, 0});
  // The broken red box would hide the teal one at the centre.
  const std::string ski = write_boxes(
      dir, "broken.ski",
      {{.texture = "teal.png"}, {.texture = "red.png", .half = {0.8f, 0.8f, 0.8f}, .bad_index = true}});
  ViewerResult r = run_viewer(ViewerRun().model(ski));
  ASSERT_EQ(r.exit_code, 0) << r.all_lines();
  EXPECT_FALSE(r.line_starting("TESSARO: меш 'part1' не загружен в GL: ").empty()) << r.all_lines();
  EXPECT_EQ(summary_problems(r), expected_problems(r, 1, 0)) << r.all_lines();
  ASSERT_TRUE(r.shot);
  auto c = r.shot->mean(640, 400, 3);
  EXPECT_TRUE(near(c, {40, 160, 220}, 14)) << str(c);
}

TEST(Viewer, ABlendedMeshIsSeeThroughOverAnOpaqueOne) {
  const std::string dir = fixture_dir();
  write_texture(dir + "/red.png", {255, 0, 0});
  write_texture(dir + "/green.png", {0, 255, 0});
  // A half-transparent red shell around an opaque green box, both centred,
  // so the spin does not move them off the centre of the picture. The
  // shell's far side lies behind the green box and fails the depth test.
  const std::string ski =
      write_boxes(dir, "pair.ski",
                  {{.texture = "red.png", .half = {1, 1, 1}, .alpha = 0.5f, .two_sided = true},
                   {.texture = "green.png", .half = {0.5f, 0.5f, 0.5f}}});
  ViewerResult r = run_viewer(ViewerRun().model(ski));
  ASSERT_EQ(r.exit_code, 0) << r.all_lines();
  ASSERT_TRUE(r.shot);
  auto c = r.shot->mean(640, 400, 3);
  EXPECT_TRUE(near(c, {128, 128, 0}, 14)) << str(c);
  // Above the green box both sides of the shell blend over the clear
  // colour: three quarters red.
  auto rim = r.shot->mean(640, 400 - 150, 2);
  EXPECT_TRUE(near(rim, {199, 8, 8}, 16)) << str(rim);
}

TEST(Viewer, ASkeletonBeyondThePaletteIsDrawnStaticWithAnError) {
  struct Case {
    int bones;
    bool over;
  };
  for (const Case c : {Case{221, true}, Case{220, false}}) {
    const std::string dir = fixture_dir();
    write_texture(dir + "/teal.png", {40, 160, 220});
    const std::string ski = write_boxes(dir, "big.ski", {{.texture = "teal.png"}});
    BonDesc bon;
    for (int i = 0; i < c.bones; ++i) {
      BonBoneDesc b;
      b.name = "b" + std::to_string(i);
      bon.bones.push_back(b);
    }
    write_file(dir + "/big.bon", write_bon(bon));
    ViewerResult r = run_viewer(ViewerRun().model(ski).no_screenshot());
    ASSERT_EQ(r.exit_code, 0) << r.all_lines();
    const std::string warn = "TESSARO WARN: костей " + std::to_string(c.bones) +
                             " > лимита шейдера 220 — рисую статикой без анимации.";
    EXPECT_EQ(r.has_line(warn), c.over) << r.all_lines();
    EXPECT_EQ(summary_problems(r), expected_problems(r, c.over ? 1 : 0, 0)) << r.all_lines();
  }
}

TEST(Viewer, TheDebugAxesDrawOverTheCube) {
  // One frame each (no spin), from above a corner: the same picture but for
  // the gizmo's three lines, drawn over the cube.
  auto run = [](bool axes) {
    ViewerRun v = ViewerRun().run_frames(1).set("TESSARO_SELFTEST_ANGLES", "150,60");
    if (axes) v.set("TESSARO_DEBUG_AXES", "1");
    return run_viewer(v);
  };
  ViewerResult on = run(true), off = run(false);
  ASSERT_TRUE(on.shot && off.shot) << on.all_lines() << off.all_lines();
  const Hues h = changed_hues(view_area(*on.shot), view_area(*off.shot));
  EXPECT_GT(h.red, 30u);
  EXPECT_GT(h.green, 30u);
  EXPECT_GT(h.blue, 30u);
  ViewerResult zero = run_viewer(
      ViewerRun().run_frames(1).set("TESSARO_SELFTEST_ANGLES", "150,60").set("TESSARO_DEBUG_AXES", "0"));
  ASSERT_TRUE(zero.shot);
  const Hues none = changed_hues(view_area(*zero.shot), view_area(*off.shot));
  EXPECT_LT(none.red + none.green + none.blue, 10u);
}

TEST(Viewer, TheScreenshotCarriesItsTextChunksInOrder) {
  ViewerResult r = run_viewer(ViewerRun());
  ASSERT_TRUE(r.shot) << r.all_lines();
  EXPECT_TRUE(r.has_line("TESSARO_SELFTEST: скриншот -> " + r.scratch + "/shot.png")) << r.all_lines();
  std::vector<std::string> keys;
  for (const auto& t : r.shot->texts) keys.push_back(t.first);
  EXPECT_EQ(keys, (std::vector<std::string>{"Software", "Author", "Source", "Copyright", "Comment"}));
  ASSERT_EQ(r.shot->texts.size(), 5u);
  EXPECT_EQ(r.shot->texts[0].second, std::string(APP_NAME) + " " + APP_VERSION);
  EXPECT_EQ(r.shot->texts[2].second, SITE);
}

TEST(Viewer, AScreenshotThatCannotBeWrittenIsReportedAndTheRunEnds) {
  ViewerResult r = run_viewer(
      ViewerRun().no_screenshot().set("TESSARO_SELFTEST_SHOT", fixture_dir() + "/no/such/folder/shot.png"));
  EXPECT_EQ(r.exit_code, 0) << r.all_lines();
  EXPECT_FALSE(r.line_starting("TESSARO_SELFTEST: скриншот не сохранён: ").empty()) << r.all_lines();
  EXPECT_TRUE(r.has_line(frames_line(3))) << r.all_lines();
}

}  // namespace
}  // namespace tessaro::testing
