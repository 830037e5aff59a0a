// The viewer's GL-free pieces: basis, camera, checker, automation switches,
// draw order, summary line and screenshot texts. No display needed.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "app/viewer.h"
#include "brand.h"
#include "render/gl_mesh.h"

namespace tessaro {
namespace {

// Checks the viewer's plain functions and structs by giving them literal input and comparing the
// result with values worked out by hand. Most tests walk a table of cases, one row at a time, and
// print the row's label when it fails. The tests share no state: each builds its own camera, entry
// list or variable map. Environment settings are read through a lookup function over such a map,
// so the variables of the test process have no influence.
constexpr double PI = 3.14159265358979323846;

// Uses EXPECT rather than ASSERT, so a wrong vector reports each bad component, with its index,
// and the test goes on.
void expect_vec(const Vector& got, const Vector& want, double tol = 1e-9) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tol) << i;
}

TEST(ViewerBasis, ZUpMapsToYUpAndSpinTurnsAboutTheModelsVertical) {
  // The change of basis is (x, y, z) to (x, z, -y): height moves from the third place to the
  // second, and the old y is negated so that handedness is kept.
  expect_vec(zup_to_yup_point({1, 2, 3}), {1, 3, -2});
  // A quarter turn takes model +X to +Y, which is screen -Z; the vertical
  // (model Z, screen Y) stays put.
  const Matrix m = spin_model_matrix(PI / 2);
  expect_vec(m * Vector(1, 0, 0), {0, 0, -1});
  expect_vec(m * Vector(0, 0, 1), {0, 1, 0});
  // rot_z works before the change of basis, so the axis it leaves alone is still Z here, not Y.
  expect_vec(rot_z(0.3) * Vector(0, 0, 5), {0, 0, 5});
}

TEST(Checker, CellsOfEightPixels) {
  const std::vector<uint8_t> px = checker_rgba(64);
  ASSERT_EQ(px.size(), 64u * 64 * 4);
  struct Case {
    int x, y;
    bool light;
  };
  // A cell is light when x/8 + y/8 is even. (7, 7) gives 0 and (8, 8) gives 2, both light; (63, 0)
  // gives 7, dark. The pairs 7 and 8 pin the cell's edge.
  const Case cases[] = {{0, 0, true}, {7, 7, true},   {8, 0, false}, {0, 8, false},
                        {8, 8, true}, {63, 0, false}, {63, 63, true}};
  for (const Case& c : cases) {
    // Rows are stored one after another at four bytes a pixel: (8, 0) starts at byte 32 and (0, 8)
    // at byte 2048.
    const uint8_t* p = &px[(size_t(c.y) * 64 + size_t(c.x)) * 4];
    const std::array<int, 4> got{p[0], p[1], p[2], p[3]};
    const std::array<int, 4> want =
        c.light ? std::array<int, 4>{230, 200, 90, 255} : std::array<int, 4>{60, 70, 120, 255};
    EXPECT_EQ(got, want) << c.x << "," << c.y;
  }
}

TEST(OrbitCamera, EyeSitsOnTheSphereAndLooksAtTheTarget) {
  struct Case {
    double ax, ay;
    Vector eye_dir;  // unit direction from the target to the eye
  };
  // angle_y is measured from the vertical, 0 being straight above and 90 level with the target. At
  // angle_x 180 and angle_y 78 the direction is therefore (-sin 78°, cos 78°, 0).
  const double s78 = std::sin(78 * PI / 180), c78 = std::cos(78 * PI / 180);
  const Case cases[] = {
      {180, 90, {-1, 0, 0}},
      {90, 90, {0, 0, 1}},
      {180, 78, {-s78, c78, 0}},
      {0, 0, {0, 1, 0}},  // straight above: a fallback up direction
  };
  for (const Case& c : cases) {
    OrbitCamera cam;
    cam.target = {1, 2, 3};
    cam.radius = 5;
    cam.angle_x = c.ax;
    cam.angle_y = c.ay;
    // The first case puts the eye at (1, 2, 3) + 5 * (-1, 0, 0) = (-4, 2, 3).
    expect_vec(cam.eye(), cam.target + c.eye_dir * 5);
    // The view matrix puts the eye at the origin and the target on -Z.
    const Matrix v = cam.view_matrix();
    expect_vec(v * cam.eye(), {0, 0, 0});
    expect_vec(v * cam.target, {0, 0, -5});
    // Looking straight down, the view direction is parallel to the Y axis, and a cross product
    // with that up vector would be zero. Normalising it would fill the matrix with NaN.
    EXPECT_TRUE(std::isfinite(v(0, 0)));
  }
}

TEST(OrbitCamera, PerspectiveMapsTheFrustumToClipSpace) {
  OrbitCamera cam;
  cam.fov = 60;
  cam.aspect = 2;
  cam.near_plane = 0.5;
  cam.far_plane = 100;
  const Matrix p = cam.projection_matrix();
  auto ndc = [&](Vector v) {
    // Multiplies out just the entries a perspective matrix uses, then divides by w = -z, since the
    // camera looks down its negative Z axis.
    const double x = p(0, 0) * v[0] + p(0, 2) * v[2], y = p(1, 1) * v[1], z = p(2, 2) * v[2] + p(2, 3),
                 w = -v[2];
    return Vector(x / w, y / w, z / w);
  };
  expect_vec(ndc({0, 0, -0.5}), {0, 0, -1});
  expect_vec(ndc({0, 0, -100}), {0, 0, 1}, 1e-9);
  // The top of the field of view at distance 1 is tan(30°).
  expect_vec(ndc({0, std::tan(PI / 6), -1}), {0, 1, ndc({0, 0, -1})[2]});
  // With aspect 2 the right edge at distance 1 is twice as far out as the top, 2 * tan 30° =
  // 1.155. Depth is not linear in distance (about 0.005 here), so the expected z comes from the
  // same function and only x and y are really tested.
  expect_vec(ndc({2 * std::tan(PI / 6), 0, -1}), {1, 0, ndc({0, 0, -1})[2]});
}

ViewerEnv env_of(std::map<std::string, std::string> vars) {
  // The lambda holds its own copy of the map. An absent name gives nullopt, which the reader can
  // tell from a variable set to an empty string.
  return read_viewer_env([vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  });
}

TEST(ViewerEnv, DefaultsWhenNothingIsSet) {
  ViewerEnv e = env_of({});
  EXPECT_EQ(e.frames, 0);
  EXPECT_EQ(e.shot, "");
  EXPECT_FALSE(e.debug_axes);
  EXPECT_FALSE(e.angles);
  EXPECT_TRUE(e.effects);
  EXPECT_FALSE(e.open_settings || e.open_help || e.open_about || e.provenance);
  EXPECT_EQ(e.nav, 0);
  EXPECT_TRUE(e.notes.empty());
}

TEST(ViewerEnv, ValuesAndMalformedValues) {
  struct Case {
    std::map<std::string, std::string> vars;
    int frames;
    std::optional<std::pair<double, double>> angles;
    bool axes;
    bool effects;
    size_t notes;
  };
  // A malformed value leaves the default and adds one note: "3x" gives 0 frames and a note, while
  // " 12 " is trimmed and accepted. The angles need two numbers. The axes switch takes "yes" as on
  // and "0" as off, neither with a note.
  const Case cases[] = {
      {{{"TESSARO_SELFTEST_FRAMES", "3"}}, 3, std::nullopt, false, true, 0},
      {{{"TESSARO_SELFTEST_FRAMES", " 12 "}}, 12, std::nullopt, false, true, 0},
      {{{"TESSARO_SELFTEST_FRAMES", "3x"}}, 0, std::nullopt, false, true, 1},
      {{{"TESSARO_SELFTEST_ANGLES", "45,-30.5"}}, 0, std::make_pair(45.0, -30.5), false, true, 0},
      {{{"TESSARO_SELFTEST_ANGLES", "45"}}, 0, std::nullopt, false, true, 1},
      {{{"TESSARO_SELFTEST_ANGLES", "a,b"}}, 0, std::nullopt, false, true, 1},
      {{{"TESSARO_DEBUG_AXES", "0"}}, 0, std::nullopt, false, true, 0},
      {{{"TESSARO_DEBUG_AXES", "yes"}}, 0, std::nullopt, true, true, 0},
      {{{"TESSARO_SELFTEST_EFFECTS", "0"}}, 0, std::nullopt, false, false, 0},
      {{{"TESSARO_SELFTEST_NAV", "two"}}, 0, std::nullopt, false, true, 1},
  };
  for (const Case& c : cases) {
    ViewerEnv e = env_of(c.vars);
    // Takes the first map entry, so each row must set at least one variable.
    const std::string label = c.vars.begin()->first + "=" + c.vars.begin()->second;
    EXPECT_EQ(e.frames, c.frames) << label;
    EXPECT_EQ(e.angles, c.angles) << label;
    EXPECT_EQ(e.debug_axes, c.axes) << label;
    EXPECT_EQ(e.effects, c.effects) << label;
    EXPECT_EQ(e.notes.size(), c.notes) << label;
  }
}

TEST(DrawOrder, OpaqueFirstThenBlendEachInFileOrder) {
  std::vector<DrawEntry> entries;
  const char* modes[] = {"blend", "opaque", "blend", "mask", "opaque"};
  // diffuse_alpha serves as a tag here: it carries the entry's original index, which lets the
  // order be read back after sorting. Entries 1, 3 and 4 (opaque, mask, opaque) come before the
  // blended 0 and 2.
  for (int i = 0; i < 5; ++i) entries.push_back({nullptr, modes[i], false, float(i)});
  sort_draw_entries(entries);
  std::vector<float> order;
  for (const DrawEntry& e : entries) order.push_back(e.diffuse_alpha);
  // Unknown modes count as opaque.
  EXPECT_EQ(order, (std::vector<float>{1, 3, 4, 0, 2}));
}

TEST(Diagnostics, SummaryCountsErrorsAndWarnings) {
  // "info" and the unknown level "odd" count towards the total of 5 but towards neither bracketed
  // number.
  const std::vector<Diagnostic> d = {
      {"info", "a"}, {"warn", "b"}, {"error", "c"}, {"warn", "d"}, {"odd", "e"}};
  EXPECT_EQ(diagnostics_summary(d), "TESSARO_SELFTEST: лог модели — записей 5 (ошиб. 1, пред. 2).");
  EXPECT_EQ(diagnostics_summary({}), "TESSARO_SELFTEST: лог модели — записей 0 (ошиб. 0, пред. 0).");
  EXPECT_EQ(level_rank("error"), 0);
  EXPECT_EQ(level_rank("warn"), 1);
  EXPECT_EQ(level_rank("info"), 2);
  EXPECT_EQ(level_rank("debug"), 3);
}

TEST(Screenshot, TextChunksInOrderWithTheProvenanceInBase64) {
  struct Case {
    std::string in, out;
  };
  // Lengths of one to four bytes go through each form of padding. The \xff row has bytes above
  // 127, which would spoil the neighbouring bits if they were widened as signed characters.
  const Case cases[] = {{"", ""},
                        {"f", "Zg=="},
                        {"fo", "Zm8="},
                        {"foo", "Zm9v"},
                        {"foob", "Zm9vYg=="},
                        {"\xff\xfe\x80", "//6A"},
                        {"Привет", "0J/RgNC40LLQtdGC"}};
  for (const Case& c : cases) EXPECT_EQ(base64_encode(c.in), c.out) << c.in;

  const auto texts = screenshot_texts();
  // Stops the test on a wrong count, because the lines below index all five entries.
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_EQ(texts[0], std::make_pair(std::string("Software"), std::string(APP_NAME) + " " + APP_VERSION));
  EXPECT_EQ(texts[1], std::make_pair(std::string("Author"), std::string(AUTHOR)));
  EXPECT_EQ(texts[2], std::make_pair(std::string("Source"), std::string(SITE)));
  EXPECT_EQ(texts[3].first, "Copyright");
  EXPECT_NE(texts[3].second.find("MIT"), std::string::npos);
  EXPECT_EQ(texts[4], std::make_pair(std::string("Comment"), base64_encode(provenance_text())));
}

}  // namespace
}  // namespace tessaro
