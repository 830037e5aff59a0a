// The settings, keyboard shortcuts and About windows in the real program:
// opened by their switches, buttons and keys, closed by their own buttons,
// redrawn in the other language in place, and the settings window's folder
// picker, Save, association buttons and the About text's copy.
//
// The windows open at fixed places: settings at (372, 60), 720 wide; help at
// (848, 60), 420 wide; About at (400, 260), 560 wide. The clicks below are
// places of that layout.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/cli/png_io.h"
#include "app/core/window_texts.h"
#include "app/windowed/harness.h"
#include "platform/fs.h"
#include "support/demo_writer.h"
#include "support/writer.h"

namespace tessaro::testing {
namespace {

namespace fs = std::filesystem;

void keep(const Shot& s, const std::string& name) {
  const char* dir = std::getenv("TESSARO_TEST_SHOTS");
  if (!dir || !*dir) return;
  std::vector<uint8_t> px(size_t(s.width) * size_t(s.height) * 4, 255);
  for (size_t i = 0, j = 0; i + 2 < s.rgb.size(); i += 3, j += 4)
    px[j] = s.rgb[i], px[j + 1] = s.rgb[i + 1], px[j + 2] = s.rgb[i + 2];
  write_png_rgba(std::string(dir) + "/" + name + ".png", s.width, s.height, px.data());
}

struct Rect {
  int x, y, w, h;
};
// Regions where one window lies over another: help over settings, About
// over settings, help over About (below the title bars).
const Rect HELP_OVER_SETTINGS{870, 100, 210, 200};
const Rect ABOUT_OVER_SETTINGS{420, 300, 420, 280};
const Rect HELP_OVER_ABOUT{860, 300, 90, 250};
// Everything the windows and the top of the main panel cover.
const Rect PANEL_TOP{12, 60, 340, 200};
const Rect WINDOWS{372, 60, 896, 620};
const Rect ABOUT{400, 260, 560, 416};
const Rect SETTINGS_TITLE{372, 60, 470, 24};
const Rect HELP_TITLE{848, 60, 420, 24};

// Pixels of the region that differ clearly (a glyph's edge, not the 6 % of
// the scene that shows through a window).
size_t differing(const Shot& a, const Shot& b, const Rect& r) {
  Shot ca = a.crop(r.x, r.y, r.w, r.h), cb = b.crop(r.x, r.y, r.w, r.h);
  size_t n = 0;
  for (size_t i = 0; i + 2 < ca.rgb.size() && i + 2 < cb.rgb.size(); i += 3) {
    int d = 0;
    for (size_t k = 0; k < 3; ++k) d += std::abs(int(ca.rgb[i + k]) - int(cb.rgb[i + k]));
    n += d > 60;
  }
  return n;
}

void click(const Session& s, int x, int y) {
  s.xdo("mousemove --window " + s.window + " " + std::to_string(x) + " " + std::to_string(y));
  s.pause(200);
  s.xdo("click 1");
  s.pause(250);
}

// The windows part of the self-test read-out.
std::string windows_of(const ViewerResult& r) {
  std::string line = r.line_starting("TESSARO_SELFTEST: камера");
  size_t at = line.find("окна: ");
  return at == std::string::npos ? line : line.substr(at + 10);
}

const std::pair<std::string, std::string> SETTINGS{"TESSARO_SELFTEST_SETTINGS", "1"},
    HELP{"TESSARO_SELFTEST_HELP", "1"}, ABOUT_ON{"TESSARO_SELFTEST_ABOUT", "1"};

// No model and no spin (R on the first frame): the scene behind the windows
// is the same still cube in every run.
ViewerRun still(std::initializer_list<std::pair<std::string, std::string>> env) {
  ViewerRun run;
  run.set("TESSARO_SELFTEST_KEYS", "R");
  for (const auto& [k, v] : env) run.set(k, v);
  return run;
}

TEST(FloatWindows, SwitchesOpenThemDrawnSettingsThenAboutThenHelp) {
  ViewerResult s = run_viewer(still({SETTINGS})), h = run_viewer(still({HELP})),
               a = run_viewer(still({ABOUT_ON})), all = run_viewer(still({SETTINGS, HELP, ABOUT_ON}));
  for (const ViewerResult* r : {&s, &h, &a, &all}) {
    ASSERT_EQ(r->exit_code, 0) << r->all_lines();
    ASSERT_TRUE(r->shot);
  }
  EXPECT_EQ(windows_of(s), "справка=False about=False происхождение=False настройки=True навигация=False");
  EXPECT_EQ(windows_of(h), "справка=True about=False происхождение=False настройки=False навигация=False");
  EXPECT_EQ(windows_of(a), "справка=False about=True происхождение=False настройки=False навигация=False");
  keep(*all.shot, "windows_all");
  // Where two windows overlap, the one drawn later is seen.
  struct Case {
    Rect where;
    const ViewerResult *top, *below;
  } cases[] = {{HELP_OVER_SETTINGS, &h, &s}, {ABOUT_OVER_SETTINGS, &a, &s}, {HELP_OVER_ABOUT, &h, &a}};
  for (const Case& c : cases) {
    EXPECT_LT(differing(*all.shot, *c.top->shot, c.where), 60u) << c.where.x << "," << c.where.y;
    EXPECT_GT(differing(*all.shot, *c.below->shot, c.where), 400u) << c.where.x << "," << c.where.y;
  }
}

TEST(FloatWindows, PanelButtonAndKeysOpenThemTheirButtonsCloseThem) {
  // The panel's first button, F1 and Control+Alt+U (which also shows the
  // provenance).
  ViewerResult opened = run_viewer(ViewerRun().no_screenshot().interact([](const Session& s) {
    s.focus();
    click(s, 57, 105);
    s.key("F1");
    s.key("ctrl+alt+u");
  }));
  ASSERT_EQ(opened.exit_code, 0) << opened.all_lines();
  EXPECT_EQ(windows_of(opened), "справка=True about=True происхождение=True настройки=True навигация=False");

  // Help's Close button, About's Close button, then the settings window's
  // title-bar cross.
  ViewerResult closed = run_viewer(ViewerRun()
                                       .no_screenshot()
                                       .set(SETTINGS.first, "1")
                                       .set(HELP.first, "1")
                                       .set(ABOUT_ON.first, "1")
                                       .interact([](const Session& s) {
                                         s.focus();
                                         click(s, 885, 575);
                                         click(s, 474, 655);
                                         click(s, 1077, 72);
                                       }));
  ASSERT_EQ(closed.exit_code, 0) << closed.all_lines();
  EXPECT_EQ(windows_of(closed),
            "справка=False about=False происхождение=False настройки=False навигация=False");
}

TEST(FloatWindows, LanguageSwitchRedrawsEveryWindowInPlace) {
  // Each run opens the View section, picks a language in the settings
  // window, then brings help and About back in front. `from` is the
  // language at start; the list's items are Русский, then English.
  auto run = [](const char* from, int pick) {
    const int combo_y = std::string(from) == "ru" ? 357 : 339;
    // The View header: the Russian panel's first row takes two lines.
    const int view_y = std::string(from) == "ru" ? 249 : 221;
    ViewerRun r = still({SETTINGS, HELP, ABOUT_ON, {"TESSARO_SELFTEST_LANG", from}});
    r.interact([=](const Session& s) {
      s.focus();
      click(s, 60, view_y);
      click(s, 388, combo_y);
      click(s, 420, combo_y + 29 + 22 * pick);
      click(s, 1170, 72);
      click(s, 900, 650);
      s.pause(300);
    });
    return run_viewer(r);
  };
  ViewerResult ru = run("ru", 0), switched = run("ru", 1), en = run("en", 1);
  for (const ViewerResult* r : {&ru, &switched, &en}) {
    ASSERT_EQ(r->exit_code, 0) << r->all_lines();
    ASSERT_TRUE(r->shot);
    EXPECT_EQ(windows_of(*r), "справка=True about=True происхождение=False настройки=True навигация=False");
  }
  keep(*ru.shot, "lang_ru");
  keep(*switched.shot, "lang_switched");
  keep(*en.shot, "lang_en");
  // After the switch every window, and the panel with its open section, is
  // what an English start shows, in the same places.
  EXPECT_LT(differing(*switched.shot, *en.shot, WINDOWS), 150u);
  EXPECT_LT(differing(*switched.shot, *en.shot, PANEL_TOP), 40u);
  // The titles changed; the About window stayed English.
  EXPECT_GT(differing(*switched.shot, *ru.shot, SETTINGS_TITLE), 100u);
  EXPECT_GT(differing(*switched.shot, *ru.shot, HELP_TITLE), 100u);
  EXPECT_GT(differing(*switched.shot, *ru.shot, PANEL_TOP), 300u);
  EXPECT_LT(differing(*switched.shot, *ru.shot, ABOUT), 150u);
}

TEST(FloatWindows, FolderPickerFillsTheRowAndSaveWritesTheFile) {
  const std::string dir = fixture_dir();
  const std::string chosen = dir + "/клиент/gfx";
  fs::create_directories(fs_path(chosen));
  // Stands in for the system's folder chooser.
  const std::string bin = dir + "/bin";
  write_file(bin + "/zenity", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + dir +
                                  "/zenity.args'\nprintf '%s\\n' '" + chosen + "'\n");
  fs::permissions(fs_path(bin + "/zenity"), fs::perms::owner_all);
  const std::string appdata = dir + "/appdata";
  ViewerResult r = run_viewer(ViewerRun()
                                  .set(SETTINGS.first, "1")
                                  .set("PATH", bin + ":" + std::string(std::getenv("PATH")))
                                  .set("APPDATA", appdata)
                                  .interact([](const Session& s) {
                                    s.focus();
                                    click(s, 867, 259);  // Browse… of the effects folder
                                    click(s, 416, 629);  // Save, below the new verdict line
                                    s.pause(200);
                                  }));
  ASSERT_EQ(r.exit_code, 0) << r.all_lines();
  ASSERT_TRUE(r.shot);
  keep(*r.shot, "picked");
  const std::string args = read_file(dir + "/zenity.args");
  EXPECT_NE(args.find("Укажите папку: Папка эффектов (gfx)"), std::string::npos) << args;
  const std::string file = appdata + "/tessaro/settings.json";
  ASSERT_TRUE(fs::exists(fs_path(file))) << r.all_lines();
  EXPECT_NE(read_file(file).find("\"gfx_root\": \"" + chosen + "\""), std::string::npos) << read_file(file);
}

TEST(FloatWindows, SavingANewEffectsFolderReloadsTheOpenModelsEffects) {
  // The demo without its own gfx folder: its effect lives in a client's
  // folder that only the settings can name.
  const std::string dir = fixture_dir();
  const std::string ski = write_demo(dir + "/demo");
  const std::string chosen = dir + "/клиент/gfx";
  fs::create_directories(fs_path(dir + "/клиент"));
  fs::rename(fs_path(dir + "/demo/gfx"), fs_path(chosen));
  const std::string bin = dir + "/bin";
  write_file(bin + "/zenity", "#!/bin/sh\nprintf '%s\\n' '" + chosen + "'\n");
  fs::permissions(fs_path(bin + "/zenity"), fs::perms::owner_all);
  ViewerResult r = run_viewer(ViewerRun()
                                  .model(ski)
                                  .no_screenshot()
                                  .set(SETTINGS.first, "1")
                                  .set("PATH", bin + ":" + std::string(std::getenv("PATH")))
                                  .set("APPDATA", dir + "/appdata")
                                  .interact([](const Session& s) {
                                    s.focus();
                                    click(s, 867, 259);  // Browse… of the effects folder
                                    click(s, 416, 629);  // Save
                                    s.pause(300);
                                  }));
  ASSERT_EQ(r.exit_code, 0) << r.all_lines();
  std::vector<std::string> counts;
  for (const std::string& l : r.lines)
    if (l.rfind("TESSARO: эффектов ", 0) == 0) counts.push_back(l.substr(0, l.find(" (")));
  // At the open nothing is found (no count is printed); after the save, the
  // effect from the new folder.
  ASSERT_EQ(counts.size(), 1u) << r.all_lines();
  EXPECT_EQ(counts[0], "TESSARO: эффектов 1") << r.all_lines();
}

// Light pixels: the interface's glyphs over its dark backgrounds.
size_t ink(const Shot& s, const Rect& r) {
  Shot c = s.crop(r.x, r.y, r.w, r.h);
  size_t n = 0;
  for (size_t i = 0; i + 2 < c.rgb.size(); i += 3)
    n += c.rgb[i] > 150 && c.rgb[i + 1] > 150 && c.rgb[i + 2] > 150;
  return n;
}

TEST(FloatWindows, AFailedSaveIsShownAndKeepsThePreviousFile) {
  const std::string appdata = fixture_dir() + "/appdata";
  const std::string before = "{\n  \"lang\": \"ru\"\n}";
  const std::string file = write_file(appdata + "/tessaro/settings.json", before);
  fs::permissions(fs_path(file), fs::perms::owner_read);
  ViewerResult r =
      run_viewer(ViewerRun().set(SETTINGS.first, "1").set("APPDATA", appdata).interact([](const Session& s) {
        s.focus();
        click(s, 416, 607);  // Save
        s.pause(200);
      }));
  ASSERT_EQ(r.exit_code, 0) << r.all_lines();
  ASSERT_TRUE(r.shot);
  keep(*r.shot, "save_failed");
  EXPECT_EQ(read_file(file), before);
  // The message line under the buttons, where the window grew to hold it.
  EXPECT_GT(ink(*r.shot, {380, 622, 700, 40}), 100u);
}

TEST(FloatWindows, AssociationButtonsLinkAndUnlinkInTheUsersFolders) {
  const std::string dir = fixture_dir();
  const std::string data = dir + "/data", config = dir + "/config";
  bool linked = false, unlinked = false;
  std::string list, entry;
  ViewerResult r = run_viewer(ViewerRun()
                                  .no_screenshot()
                                  .set(SETTINGS.first, "1")
                                  .set("XDG_DATA_HOME", data)
                                  .set("XDG_CONFIG_HOME", config)
                                  .interact([&](const Session& s) {
                                    s.focus();
                                    click(s, 435, 499);  // Associate .ski/.smd
                                    s.pause(300);
                                    linked = fs::exists(fs_path(config + "/mimeapps.list")) &&
                                             fs::exists(fs_path(data + "/applications/tessaro.desktop"));
                                    if (linked) {
                                      list = read_file(config + "/mimeapps.list");
                                      entry = read_file(data + "/applications/tessaro.desktop");
                                    }
                                    click(s, 533, 499);  // Remove association
                                    s.pause(300);
                                    unlinked = !fs::exists(fs_path(config + "/mimeapps.list")) &&
                                               !fs::exists(fs_path(data + "/applications/tessaro.desktop")) &&
                                               !fs::exists(fs_path(data + "/mime/packages/tessaro.xml"));
                                  }));
  ASSERT_EQ(r.exit_code, 0) << r.all_lines();
  ASSERT_TRUE(linked) << r.all_lines();
  EXPECT_EQ(list,
            "[Default Applications]\napplication/x-tessaro-ski=tessaro.desktop;\n"
            "application/x-tessaro-smd=tessaro.desktop;\n");
  const std::string program = fs::canonical(TESSARO_BINARY).string();
  EXPECT_NE(entry.find("\nExec=" + program + " %f\n"), std::string::npos) << entry;
  EXPECT_TRUE(unlinked);
}

TEST(FloatWindows, AboutCopyPutsTheWholeTextOnTheClipboard) {
  std::string pasted;
  ViewerResult r =
      run_viewer(ViewerRun().no_screenshot().set(ABOUT_ON.first, "1").interact([&](const Session& s) {
        s.focus();
        click(s, 427, 655);  // Copy
        pasted = s.clipboard();
      }));
  ASSERT_EQ(r.exit_code, 0) << r.all_lines();
  EXPECT_EQ(pasted, about_plain());
  // No toast: the panel's confirmation line stays empty.
  EXPECT_NE(r.line_starting("TESSARO_SELFTEST: камера").find("тост=''"), std::string::npos);
}

}  // namespace
}  // namespace tessaro::testing
