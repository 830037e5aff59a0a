// The main panel and animation playback in the real program: each test
// names its model and switches and what the picture must show.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/cli/png_io.h"
#include "app/windowed/harness.h"
#include "support/anim_writer.h"
#include "support/demo_writer.h"
#include "support/writer.h"

namespace tessaro::testing {
namespace {

// Where the main panel sits (12, 60) with its 340-pixel width, and the
// middle of the window clear of it.
Shot panel_area(const Shot& s) { return s.crop(12, 60, 340, 640); }
Shot view_area(const Shot& s) { return s.crop(380, 120, 520, 560); }

// The Russian first row is wider than the panel: its check box takes a
// second line, and everything below sits this much lower than in English.
constexpr int RU_SECOND_LINE = 28;

const std::array<int, 3> ERROR_RGB{255, 107, 97};  // (1.0, 0.42, 0.38)
const std::array<int, 3> RED{230, 30, 30};

// Light text pixels: the interface's glyphs over its dark backgrounds.
size_t ink(const Shot& s) {
  size_t n = 0;
  for (size_t i = 0; i + 2 < s.rgb.size(); i += 3)
    n += s.rgb[i] > 100 && s.rgb[i + 1] > 100 && s.rgb[i + 2] > 100;
  return n;
}

size_t differing(const Shot& a, const Shot& b) {
  size_t n = 0;
  for (size_t i = 0; i + 2 < a.rgb.size() && i + 2 < b.rgb.size(); i += 3) {
    int d = 0;
    for (size_t k = 0; k < 3; ++k) d += std::abs(int(a.rgb[i + k]) - int(b.rgb[i + k]));
    n += d > 60;
  }
  return n;
}

// Keeps a screenshot for a person to look at when TESSARO_TEST_SHOTS names
// a folder.
void keep(const Shot& s, const std::string& name) {
  const char* dir = std::getenv("TESSARO_TEST_SHOTS");
  if (!dir || !*dir) return;
  std::vector<uint8_t> px(size_t(s.width) * size_t(s.height) * 4, 255);
  for (size_t i = 0, j = 0; i + 2 < s.rgb.size(); i += 3, j += 4)
    px[j] = s.rgb[i], px[j + 1] = s.rgb[i + 1], px[j + 2] = s.rgb[i + 2];
  write_png_rgba(std::string(dir) + "/" + name + ".png", s.width, s.height, px.data());
}

void write_colour(const std::string& path, std::array<uint8_t, 3> rgb) {
  std::vector<uint8_t> px(16 * 16 * 4, 255);
  for (size_t i = 0; i < px.size(); i += 4) px[i] = rgb[0], px[i + 1] = rgb[1], px[i + 2] = rgb[2];
  ASSERT_EQ(write_png_rgba(path, 16, 16, px.data()), "");
}

// A red skin box bound to one bone, whose actions (each two frames) hold
// the bone `lift` units up (engine Y) and which stores its mesh at the
// origin with an identity initial matrix, as weapons do: only the posed
// model lies where the picture must be. Returns the manifest's path.
std::string write_lifted_box(const std::string& dir, const std::string& stem,
                             const std::vector<std::string>& actions, float lift, bool textured = true) {
  if (textured) write_colour(dir + "/red.png", {230, 30, 30});
  SkiDesc d;
  d.bips = {"root"};
  d.textures = {"red.png"};
  d.materials.emplace_back();
  d.meshes = {engine_box("box", {0, 0, 0}, {0.3f, 0.3f, 0.3f}, true, 0)};
  write_file(dir + "/" + stem + ".ski", write_ski(d));
  BonDesc bon;
  bon.bones.emplace_back();
  bon.bones.back().name = "root";
  write_file(dir + "/" + stem + ".bon", write_bon(bon));
  SmdDesc smd;
  smd.bon = stem + ".bon";
  smd.ski = stem + ".ski";
  for (size_t i = 0; i < actions.size(); ++i) {
    const std::string clip = "clip" + std::to_string(i);
    smd.actions.push_back({actions[i], clip});
    StckDesc s;
    s.end = 1;
    StckGroupDesc g;
    g.locs = {{0, lift, 0}};
    g.rots = {identity_slots()};
    s.groups = {g};
    write_file(dir + "/" + clip + ".stck", write_stck(s));
  }
  return write_file(dir + "/" + stem + ".smd", write_smd(smd));
}

TEST(Panel, EmptyStatesSayWhatIsShown) {
  struct Case {
    const char* what;
    std::string model;  // "" for none
    bool error;         // the failure text in the error colour
  };
  const std::string missing = fixture_dir() + "/nope.ski";
  std::vector<size_t> inks;
  for (const Case& c : {Case{"no model", "", false}, Case{"a path that does not exist", missing, true}}) {
    ViewerRun run = ViewerRun().run_frames(3);
    if (!c.model.empty()) run.model(c.model);
    ViewerResult r = run_viewer(run);
    ASSERT_TRUE(r.shot) << r.all_lines();
    keep(*r.shot, c.error ? "empty_failed" : "empty_none");
    const Shot panel = panel_area(*r.shot);
    const size_t red = panel.count_near(ERROR_RGB, 30);
    if (c.error)
      EXPECT_GT(red, 40u) << c.what;
    else
      EXPECT_EQ(red, 0u) << c.what;
    inks.push_back(ink(panel));
    EXPECT_GT(inks.back(), 300u) << c.what;
  }
}

TEST(Panel, ContentNamesAreDrawnAsGlyphsInBothLanguages) {
  // The same model under a Chinese and Cyrillic name and under question
  // marks: if the font lacked the glyphs, both would draw alike.
  struct Case {
    std::string stem;
    std::string action;
    std::string lang;
  };
  std::vector<Shot> shots;
  for (const Case& c :
       {Case{"龙纹盾牌", "站立待机", "ru"}, Case{"????", "????", "ru"}, Case{"щит_龙", "站立待机", "en"}}) {
    const std::string dir = fixture_dir();
    const std::string smd = write_lifted_box(dir, c.stem, {c.action, "атака"}, 1.0f);
    ViewerResult r = run_viewer(ViewerRun().model(smd).set("TESSARO_SELFTEST_LANG", c.lang));
    ASSERT_EQ(r.exit_code, 0) << r.all_lines();
    ASSERT_TRUE(r.shot) << r.all_lines();
    keep(*r.shot, "names_" + c.lang + std::to_string(shots.size()));
    shots.push_back(*r.shot);
  }
  // The entry's name (first line of the Model section) and the action
  // combo: four dense glyphs against four question marks. The Russian
  // panel's first row takes two lines, the English one one.
  auto name_row = [](const Shot& s, int down = RU_SECOND_LINE) { return s.crop(16, 152 + down, 200, 22); };
  auto combo_row = [](const Shot& s) { return s.crop(20, 409 + RU_SECOND_LINE, 220, 22); };
  EXPECT_GT(ink(name_row(shots[0])) * 2, ink(name_row(shots[1])) * 3)
      << ink(name_row(shots[0])) << " " << ink(name_row(shots[1]));
  EXPECT_GT(ink(combo_row(shots[0])) * 2, ink(combo_row(shots[1])) * 3)
      << ink(combo_row(shots[0])) << " " << ink(combo_row(shots[1]));
  // The English panel differs from the Russian one in its own texts only.
  EXPECT_GT(differing(panel_area(shots[0]), panel_area(shots[2])), 500u);
  EXPECT_GT(ink(name_row(shots[2], 0)) * 2, ink(name_row(shots[1])) * 3);
}

TEST(Playback, TheAutomationFramePinsThePicture) {
  // The demo's walk (action 1) seen from the side at two frames.
  const std::string ski = write_demo(fixture_dir());
  auto at = [&](const char* frame) {
    ViewerResult r = run_viewer(ViewerRun()
                                    .model(ski)
                                    .run_frames(4)
                                    .set("TESSARO_SELFTEST_ACTION", "1")
                                    .set("TESSARO_SELFTEST_ANIMFRAME", frame)
                                    .set("TESSARO_SELFTEST_ANGLES", "90,90"));
    EXPECT_EQ(r.exit_code, 0) << r.all_lines();
    return r;
  };
  ViewerResult a = at("0"), b = at("8"), again = at("8");
  ASSERT_TRUE(a.shot && b.shot && again.shot);
  keep(*a.shot, "frame0");
  keep(*b.shot, "frame8");
  EXPECT_GT(differing(view_area(*a.shot), view_area(*b.shot)), 800u);
  // Pinned: the same frame gives the same picture however long the run.
  EXPECT_LT(differing(view_area(*b.shot), view_area(*again.shot)), 50u);
}

TEST(Playback, ASkinnedModelIsFramedByItsPosedStartAction) {
  // Stored at the origin, posed 6 units up: the camera must look at the
  // posed box, so it fills the middle of the picture.
  const std::string dir = fixture_dir();
  const std::string smd = write_lifted_box(dir, "blade", {"交谈", "站立"}, 6.0f);
  ViewerResult r = run_viewer(ViewerRun().model(smd).set("TESSARO_SELFTEST_ANGLES", "180,90"));
  ASSERT_EQ(r.exit_code, 0) << r.all_lines();
  ASSERT_TRUE(r.shot);
  keep(*r.shot, "posed");
  const auto centre = r.shot->mean(640, 400, 4);
  EXPECT_GT(centre[0], 150) << centre[0];
  EXPECT_LT(centre[1], 80) << centre[1];
  EXPECT_GT(view_area(*r.shot).count_near(RED, 60), 20000u);
}

TEST(Playback, ASkeletonBeyondThePaletteIsStaticWithItsErrorShown) {
  const std::string dir = fixture_dir();
  const std::string smd = write_lifted_box(dir, "huge", {"站立"}, 6.0f);
  BonDesc bon;
  for (int i = 0; i < 221; ++i) {
    bon.bones.emplace_back();
    bon.bones.back().name = i == 0 ? "root" : "b" + std::to_string(i);
  }
  write_file(dir + "/huge.bon", write_bon(bon));
  ViewerResult r = run_viewer(ViewerRun().model(smd).set("TESSARO_SELFTEST_ANGLES", "180,90"));
  ASSERT_EQ(r.exit_code, 0) << r.all_lines();
  EXPECT_TRUE(r.has_line("TESSARO WARN: костей 221 > лимита шейдера 220 — рисую статикой без анимации."))
      << r.all_lines();
  EXPECT_FALSE(r.line_starting("TESSARO_SELFTEST: лог модели — записей ").find("ошиб. 1,") ==
               std::string::npos)
      << r.all_lines();
  ASSERT_TRUE(r.shot);
  keep(*r.shot, "bones221");
  // Static: the box stays where it is stored, at the origin the camera
  // was fitted to, instead of being lifted by its action.
  const auto centre = r.shot->mean(640, 400, 4);
  EXPECT_GT(centre[0], 150) << centre[0];
  // The Diagnostics header takes the error colour.
  EXPECT_GT(panel_area(*r.shot).count_near(ERROR_RGB, 30), 40u);
}

// The first row (from the top) of `s` holding a pixel near `rgb`, or -1.
int first_row_near(const Shot& s, std::array<int, 3> rgb, int tol) {
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      const auto c = s.at(x, y);
      if (std::abs(c[0] - rgb[0]) <= tol && std::abs(c[1] - rgb[1]) <= tol && std::abs(c[2] - rgb[2]) <= tol)
        return y;
    }
  return -1;
}

TEST(Panel, ButtonsCopyWithAToastAndTheDiagnosticsListWorstFirst) {
  // An oversized skeleton (an error) and a missing texture (a warning),
  // added in that order; the list shows the error first either way.
  const std::string dir = fixture_dir();
  const std::string smd = write_lifted_box(dir, "huge", {"站立"}, 0.0f, false);
  BonDesc bon;
  for (int i = 0; i < 221; ++i) {
    bon.bones.emplace_back();
    bon.bones.back().name = i == 0 ? "root" : "b" + std::to_string(i);
  }
  write_file(dir + "/huge.bon", write_bon(bon));
  std::string pasted;
  ViewerResult r = run_viewer(ViewerRun().model(smd).interact([&pasted](const Session& s) {
    auto click = [&](int x, int y) {
      s.xdo("mousemove --window " + s.window + " " + std::to_string(x) + " " + std::to_string(y));
      s.pause(250);
      s.xdo("click 1");
      s.pause(250);
    };
    s.focus();
    // Places of the panel's layout for this model: the Diagnostics header,
    // the first row's three buttons, then the card button (last, so that its
    // toast is still shown when the window closes).
    click(100, 475 + RU_SECOND_LINE);
    click(230, 105);
    click(147, 105);
    click(57, 105);
    click(100, 228 + RU_SECOND_LINE);
    pasted = s.clipboard();
  }));
  ASSERT_EQ(r.exit_code, 0) << r.all_lines();
  const std::string readout = r.line_starting("TESSARO_SELFTEST: камера");
  EXPECT_NE(readout.find("тост='Скопировано: Копировать карточку модели'"), std::string::npos) << readout;
  // What a paste gets is the card itself, its first line naming the entry.
  EXPECT_EQ(pasted.rfind("Модель: huge.", 0), 0u) << pasted;
  EXPECT_NE(pasted.find("huge.bon"), std::string::npos) << pasted;
  EXPECT_NE(readout.find("справка=True about=True"), std::string::npos) << readout;
  EXPECT_NE(readout.find("настройки=True"), std::string::npos) << readout;
  ASSERT_TRUE(r.shot);
  keep(*r.shot, "diag_open");
  // Below the header: the error's icon, then the warning's.
  const Shot list = r.shot->crop(14, 498 + RU_SECOND_LINE, 40, 200);
  const int error_row = first_row_near(list, ERROR_RGB, 40);
  const int warn_row = first_row_near(list, {255, 204, 77}, 40);
  ASSERT_GE(error_row, 0);
  ASSERT_GE(warn_row, 0);
  EXPECT_LT(error_row, warn_row);
  // The toast, in its colour, at the bottom of the panel.
  EXPECT_GT(panel_area(*r.shot).count_near({115, 217, 140}, 30), 30u);
}

TEST(Playback, ActionAndFrameStepsWrapAndToast) {
  // The demo's walk (action 1, 30 frames) pinned at frame 0, so the frame
  // loop never moves it between the steps.
  const std::string ski = write_demo(fixture_dir());
  ViewerResult r = run_viewer(ViewerRun()
                                  .model(ski)
                                  .no_screenshot()
                                  .set("TESSARO_SELFTEST_ACTION", "1")
                                  .set("TESSARO_SELFTEST_ANIMFRAME", "0")
                                  .set("TESSARO_SELFTEST_KEYS", "COMMA,PERIOD,PERIOD,UP,UP,DOWN"));
  ASSERT_EQ(r.exit_code, 0) << r.all_lines();
  const std::string key = "TESSARO_SELFTEST: клавиша ";
  const std::vector<std::string> expected = {
      key + "COMMA -> модель=demo кадр=29.0 играет=False тост='Кадр 29 из 29'",
      key + "PERIOD -> модель=demo кадр=0.0 играет=False тост='Кадр 0 из 29'",
      key + "PERIOD -> модель=demo кадр=1.0 играет=False тост='Кадр 1 из 29'",
      // Up from the walk: the idle; up again wraps to the last action.
      key + "UP -> модель=demo кадр=0.0 играет=True тост='站立'",
      key + "UP -> модель=demo кадр=0.0 играет=True тост='呼吸'",
      key + "DOWN -> модель=demo кадр=0.0 играет=True тост='站立'",
  };
  std::vector<std::string> got;
  for (const std::string& l : r.lines)
    if (l.rfind(key, 0) == 0) got.push_back(l);
  EXPECT_EQ(got, expected) << r.all_lines();
}

TEST(Playback, APauseCarriesOverToTheNextModel) {
  // Two animated models side by side: pause on the first, step to the
  // second; it starts on its start action's frame 0, still paused.
  const std::string root = fixture_dir() + "/models";
  std::filesystem::create_directories(root + "/a");
  std::filesystem::create_directories(root + "/b");
  const std::string first = write_lifted_box(root + "/a", "a", {"站立", "跑"}, 1.0f);
  write_lifted_box(root + "/b", "b", {"站立", "跑"}, 1.0f);
  ViewerResult r = run_viewer(
      ViewerRun().model(first).no_screenshot().run_frames(8).set("TESSARO_SELFTEST_KEYS", "SPACE,RIGHT"));
  ASSERT_EQ(r.exit_code, 0) << r.all_lines();
  const std::string key = "TESSARO_SELFTEST: клавиша ";
  EXPECT_TRUE(r.has_line(key + "SPACE -> модель=a кадр=0.0 играет=False тост='Пауза'")) << r.all_lines();
  const std::string right = r.line_starting(key + "RIGHT -> модель=b кадр=0.0 играет=False ");
  EXPECT_FALSE(right.empty()) << r.all_lines();
}

// A static model of `n` boxes, each a mesh of its own whose texture is
// missing (a warning each); the first mesh names no texture at all.
std::string write_many_parts(const std::string& dir, int n) {
  SkiDesc d;
  for (int i = 0; i < n; ++i) {
    d.textures.push_back(i == 0 ? "" : "part" + std::to_string(i) + ".dds");
    d.materials.emplace_back();
    d.meshes.push_back(engine_box("part" + std::to_string(i), {float(i % 6), float(i / 6), 0},
                                  {0.4f, 0.4f, 0.4f}, false, 0, uint32_t(i), uint32_t(i)));
  }
  return write_file(dir + "/parts.ski", write_ski(d));
}

const std::array<int, 3> TOAST_RGB{115, 217, 140};  // (0.45, 0.85, 0.55)

void click_at(const Session& s, int x, int y) {
  s.xdo("mousemove --window " + s.window + " " + std::to_string(x) + " " + std::to_string(y));
  s.pause(250);
  s.xdo("click 1");
  s.pause(250);
}

TEST(Panel, TheToastIsInViewWithEverySectionOpen) {
  // Textures, View and Diagnostics open make the sections taller than the
  // window: they scroll, the toast below them stays in view.
  const std::string ski = write_many_parts(fixture_dir(), 30);
  std::string pasted;
  ViewerResult r = run_viewer(ViewerRun().model(ski).interact([&](const Session& s) {
    s.focus();
    // From the bottom up, so that each header is still where it was: the
    // Diagnostics, View and Textures headers (Recording, closed, lies
    // between Textures and View).
    click_at(s, 100, 475 + RU_SECOND_LINE);
    click_at(s, 100, 447 + RU_SECOND_LINE);
    click_at(s, 100, 391 + RU_SECOND_LINE);
    click_at(s, 100, 344 + RU_SECOND_LINE);  // the .ski row's button
    pasted = s.clipboard();
    // The second texture row, last: its toast is fresh when the window
    // closes.
    click_at(s, 60, 438 + RU_SECOND_LINE);
  }));
  ASSERT_EQ(r.exit_code, 0) << r.all_lines();
  EXPECT_EQ(pasted, ski);
  const std::string readout = r.line_starting("TESSARO_SELFTEST: камера");
  EXPECT_NE(readout.find("тост='Скопировано: part1.dds'"), std::string::npos) << readout;
  ASSERT_TRUE(r.shot);
  keep(*r.shot, "toast_all_open");
  // The toast, in its colour, inside the window; the sections reach the
  // window's foot.
  const Shot panel = r.shot->crop(12, 60, 340, 740);
  EXPECT_GT(panel.count_near(TOAST_RGB, 30), 30u);
  EXPECT_GT(first_row_near(panel, TOAST_RGB, 30), 600);
}

TEST(Panel, AModelOpenedByARelativePathShowsAndCopiesFullPaths) {
  // `cd models && tessaro parts.ski`, and a dropped relative path.
  const std::string dir = fixture_dir();
  const std::string ski = write_many_parts(dir, 1);
  std::string folder, card, after_nothing;
  ViewerResult r = run_viewer(ViewerRun().model("parts.ski").in_folder(dir).interact([&](const Session& s) {
    s.focus();
    click_at(s, 100, 250 + RU_SECOND_LINE);  // copy the model's folder
    folder = s.clipboard();
    click_at(s, 100, 228 + RU_SECOND_LINE);  // copy the model card
    card = s.clipboard();
    // The Textures section, then its row "?", whose texture has no name:
    // nothing to copy, and the clipboard keeps the card.
    click_at(s, 100, 391 + RU_SECOND_LINE);
    click_at(s, 48, 416 + RU_SECOND_LINE);
    after_nothing = s.clipboard();
  }));
  ASSERT_EQ(r.exit_code, 0) << r.all_lines();
  EXPECT_EQ(folder, dir);
  EXPECT_NE(card.find("  .ski  " + ski + "\n"), std::string::npos) << card;
  EXPECT_EQ(after_nothing, card);
  const std::string readout = r.line_starting("TESSARO_SELFTEST: камера");
  EXPECT_NE(readout.find("тост='Нечего копировать'"), std::string::npos) << readout;

  ViewerResult dropped = run_viewer(
      ViewerRun().no_screenshot().in_folder(dir).set("TESSARO_SELFTEST_DROP", "./sub/../parts.ski"));
  EXPECT_TRUE(dropped.has_line("TESSARO: drop -> " + ski)) << dropped.all_lines();
}

TEST(Panel, TheFirstRowFitsThePanelInBothLanguages) {
  for (const char* lang : {"ru", "en"}) {
    ViewerResult r = run_viewer(ViewerRun().set("TESSARO_SELFTEST_LANG", lang));
    ASSERT_TRUE(r.shot) << r.all_lines();
    keep(*r.shot, std::string("first_row_") + lang);
    // Below the title bar, above the first section: nothing of the row
    // runs into the panel's right edge, where Dear ImGui clips it...
    EXPECT_EQ(ink(r.shot->crop(334, 88, 16, 60)), 0u) << lang;
    // ...and the log pane switch shows its tick, (0.26, 0.59, 0.98).
    EXPECT_GT(r.shot->crop(12, 88, 340, 60).count_near({66, 150, 250}, 20), 40u) << lang;
  }
}

// The lowest row of the panel's left border column that shows the panel's
// dark background, or -1: its foot.
int panel_foot(const Shot& s) {
  int foot = -1;
  // Above the status bar, whose dark band runs along the window's foot.
  for (int y = 60; y < s.height - 40; ++y) {
    const auto c = s.at(16, y);
    if (c[0] < 24 && c[1] < 24 && c[2] < 24) foot = y;
  }
  return foot;
}

TEST(Panel, TheUserCanMakeThePanelShorter) {
  const std::string ski = write_many_parts(fixture_dir(), 4);
  ViewerResult fitted = run_viewer(ViewerRun().model(ski));
  ASSERT_TRUE(fitted.shot) << fitted.all_lines();
  const int foot = panel_foot(*fitted.shot);
  ASSERT_GT(foot, 300);
  // The resize grip in the panel's bottom right corner, dragged up.
  ViewerResult r = run_viewer(ViewerRun().model(ski).interact([&](const Session& s) {
    s.focus();
    s.drag(1, 12 + 340 - 5, foot - 4, 12 + 340 - 5, foot - 154);
    s.pause(300);
  }));
  ASSERT_TRUE(r.shot) << r.all_lines();
  keep(*r.shot, "panel_shorter");
  EXPECT_NEAR(panel_foot(*r.shot), foot - 150, 6);
}

TEST(Panel, TheTitleBarComesBackWhenTheWindowShrinksToOnePixelAndBack) {
  ViewerResult r = run_viewer(ViewerRun().interact([](const Session& s) {
    s.xdo("windowsize " + s.window + " 1 1");
    s.pause(500);
    s.xdo("windowsize " + s.window + " 1280 800");
    s.pause(500);
    // Focused, so its title bar takes the active colour (the log pane drawn
    // after it has the focus at start); the click lands on the title bar
    // only where it came back.
    s.xdo("mousemove --window " + s.window + " 200 10");
    s.pause(250);
    s.xdo("click 1");
    s.pause(300);
  }));
  ASSERT_TRUE(r.shot) << r.all_lines();
  keep(*r.shot, "panel_after_shrink");
  ASSERT_EQ(r.shot->width, 1280);
  ASSERT_EQ(r.shot->height, 800);
  // The focused title bar's colour (0.16, 0.29, 0.48) across the panel's
  // width, wholly inside the window.
  const Shot top = r.shot->crop(0, 0, 1280, 100);
  EXPECT_GT(top.count_near({41, 74, 122}, 6), 300u * 15);
}

}  // namespace
}  // namespace tessaro::testing
