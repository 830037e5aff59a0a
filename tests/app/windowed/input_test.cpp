// Input and camera control: the real program driven by the automation
// switches and by real input (xdotool keys and pointer, drag-and-drop
// through XDND). The rules on their own are tested in tests/app/core.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <regex>
#include <stdexcept>
#include <string>

#include "app/core/camera.h"
#include "app/windowed/harness.h"
#include "scene/model.h"
#include "support/demo_writer.h"
#include "support/writer.h"

namespace tessaro::testing {
namespace {

// ---- fixtures --------------------------------------------------------------------
// A rigid box model of half extents `half` (engine units) centred at the
// origin: its fitted radius is |half|.
std::string write_box_model(const std::string& path, std::array<float, 3> half = {1, 1, 1}) {
  SkiDesc d;
  d.textures.push_back("");
  d.materials.push_back(SkiMaterialDesc{});
  d.meshes.push_back(engine_box("box", {0, 0, 0}, half, false));
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  return write_file(path, write_ski(d));
}

// A collection: one folder per model, each holding <name>.ski.
std::string write_collection(const std::string& root, const std::vector<std::string>& names) {
  std::string first;
  for (const std::string& n : names) {
    const std::string p = write_box_model(root + "/" + n + "/" + n + ".ski");
    if (first.empty()) first = p;
  }
  return first;
}

struct Readout {
  double target[3] = {0, 0, 0};
  double radius = 0, angle_x = 0, angle_y = 0;
  std::string model, toast;
  std::string windows;  // "справка=… about=… происхождение=… настройки=… навигация=…"
};

// The camera read-out printed when a self-test run ends.
std::optional<Readout> readout(const ViewerResult& r) {
  static const std::regex re(
      R"(TESSARO_SELFTEST: камера — цель=\(([-\d.]+), ([-\d.]+), ([-\d.]+)\) радиус=([-\d.]+) )"
      R"(углы=\(([-\d.]+), ([-\d.]+)\) модель=(.*) тост=(.*) окна: (справка=.*))");
  std::smatch m;
  for (const std::string& l : r.lines)
    if (std::regex_match(l, m, re)) {
      Readout o;
      for (int k = 0; k < 3; ++k) o.target[k] = std::stod(m[1 + k]);
      o.radius = std::stod(m[4]);
      o.angle_x = std::stod(m[5]);
      o.angle_y = std::stod(m[6]);
      o.model = m[7];
      o.toast = m[8];
      o.windows = m[9];
      return o;
    }
  return std::nullopt;
}

std::string key_line(const std::string& key, const std::string& model, const std::string& frame, bool playing,
                     const std::string& toast) {
  return "TESSARO_SELFTEST: клавиша " + key + " -> модель=" + model + " кадр=" + frame +
         " играет=" + (playing ? "True" : "False") + " тост=" + toast;
}

// ---- automation ----------------------------------------------------------------------
TEST(InputAutomation, KeysStepThroughTheFolderAndToggleWithToasts) {
  const std::string root = fixture_dir();
  write_collection(root + "/models", {"b", "A", "c"});
  ViewerResult r =
      run_viewer(ViewerRun()
                     .model(root + "/models/b/b.ski")
                     .no_screenshot()
                     .set("TESSARO_SELFTEST_KEYS",
                          "RIGHT, RIGHT,,LEFT ,LEFT,LEFT,NOSUCH,F,R,R,G,E,SPACE,COMMA,F1,ESCAPE"));
  ASSERT_EQ(r.exit_code, 0) << r.all_lines();
  const std::vector<std::string> want = {
      key_line("RIGHT", "c", "-1.0", true, "'3/3 · c'"),
      key_line("RIGHT", "A", "-1.0", true, "'1/3 · A'"),
      key_line("LEFT", "c", "-1.0", true, "'3/3 · c'"),
      key_line("LEFT", "b", "-1.0", true, "'2/3 · b'"),
      key_line("LEFT", "A", "-1.0", true, "'1/3 · A'"),
      "TESSARO_SELFTEST: нет такой клавиши: NOSUCH",
      key_line("F", "A", "-1.0", true, "'Камера наведена'"),
      // Turntable rotation starts on with every opened model.
      key_line("R", "A", "-1.0", true, "'Авто-вращение выключено'"),
      key_line("R", "A", "-1.0", true, "'Авто-вращение включено'"),
      key_line("G", "A", "-1.0", true, "'Гизмо осей включено'"),
      key_line("E", "A", "-1.0", true, "'Эффекты выключены'"),
      // Without animation Space and Comma change nothing and toast nothing.
      key_line("SPACE", "A", "-1.0", true, "'Эффекты выключены'"),
      key_line("COMMA", "A", "-1.0", true, "'Эффекты выключены'"),
      key_line("F1", "A", "-1.0", true, "'Эффекты выключены'"),
      key_line("ESCAPE", "A", "-1.0", true, "'Эффекты выключены'"),
  };
  std::vector<std::string> got;
  for (const std::string& l : r.lines)
    if (l.rfind("TESSARO_SELFTEST: клавиша", 0) == 0 || l.rfind("TESSARO_SELFTEST: нет такой", 0) == 0)
      got.push_back(l);
  EXPECT_EQ(got, want) << r.all_lines();
  // The last step opened A: the model the camera shows and the title follow.
  ASSERT_TRUE(readout(r)) << r.all_lines();
  EXPECT_EQ(readout(r)->model, "A");
}

TEST(InputAutomation, PlaybackKeysOnAnAnimatedModel) {
  const std::string dir = fixture_dir();
  const std::string ski = write_demo(dir + "/demo");
  ViewerResult r = run_viewer(ViewerRun().model(ski).no_screenshot().set(
      "TESSARO_SELFTEST_KEYS", "SPACE,SPACE,PERIOD,PERIOD,COMMA,HOME,SPACE"));
  ASSERT_EQ(r.exit_code, 0) << r.all_lines();
  std::vector<std::string> got;
  for (const std::string& l : r.lines)
    if (l.rfind("TESSARO_SELFTEST: клавиша", 0) == 0) got.push_back(l);
  ASSERT_EQ(got.size(), 7u) << r.all_lines();
  EXPECT_NE(got[0].find(" играет=False тост='Пауза'"), std::string::npos) << got[0];
  EXPECT_NE(got[1].find(" играет=True тост='Играет'"), std::string::npos) << got[1];
  // Frame steps pause and move by one whole frame.
  EXPECT_NE(got[2].find(" играет=False тост='Кадр "), std::string::npos) << got[2];
  const auto frame_of = [](const std::string& l) { return std::stod(l.substr(l.find("кадр=") + 9)); };
  EXPECT_EQ(frame_of(got[3]), frame_of(got[2]) + 1);
  EXPECT_EQ(frame_of(got[4]), frame_of(got[2]));
  EXPECT_NE(got[5].find("кадр=0.0 играет=False тост='Первый кадр'"), std::string::npos) << got[5];
  EXPECT_NE(got[6].find(" играет=True тост='Играет'"), std::string::npos) << got[6];
}

TEST(InputAutomation, FOnAnAnimatedModelFramesItsPoseNotItsRawMesh) {
  const std::string dir = fixture_dir();
  const std::string ski = write_demo(dir + "/demo");
  // The raw mesh's centre, where a plain box fit would aim.
  const std::array<double, 3> c = load_model(ski).center();
  const Vector raw = zup_to_yup_point(Vector(c[0], c[1], c[2]));

  ViewerResult opened = run_viewer(ViewerRun().model(ski).no_screenshot().run_frames(1));
  ViewerResult refit = run_viewer(ViewerRun()
                                      .model(ski)
                                      .no_screenshot()
                                      .run_frames(1)
                                      .set("TESSARO_SELFTEST_PAN", "300,-200")
                                      .set("TESSARO_SELFTEST_KEYS", "F"));
  const std::optional<Readout> a = readout(opened), b = readout(refit);
  ASSERT_TRUE(a && b) << opened.all_lines() << refit.all_lines();
  double apart = 0;
  for (int k = 0; k < 3; ++k) apart += std::abs(a->target[k] - raw[k]);
  ASSERT_GT(apart, 1e-3) << "the pose box of the demo should differ from its mesh box";
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(b->target[k], a->target[k], 1e-4) << "axis " << k;
  EXPECT_NEAR(b->radius, a->radius, 1e-4);
  EXPECT_EQ(b->toast, "'Камера наведена'");
}

TEST(InputAutomation, DropPanAndNavigation) {
  const std::string root = fixture_dir();
  write_collection(root + "/models", {"a", "b", "c"});
  write_file(root + "/notes.txt", "not a model");
  const double R = std::sqrt(3.0);
  struct Case {
    std::string drop, pan, nav;
    std::vector<std::string> lines;  // printed, in this order
    std::string model;               // the browser's entry at the end
    double target_z;                 // orbit target after the pan
  };
  const Case cases[] = {
      // A dropped model opens; a pan of 100 px right in the 800-px window
      // moves the target a quarter of the radius to the camera's left.
      {root + "/models/a/a.ski",
       "100,0",
       "",
       {"TESSARO: drop -> " + root + "/models/a/a.ski"},
       "a",
       -100 * 2 * R / 800},
      // A dropped non-model only sets the load error; navigation steps on
      // from the model given on the command line.
      {root + "/notes.txt",
       "1,2,3",
       "2",
       {"TESSARO: drop игнорирован — не модель (нужен .ecm/.smd/.ski): notes.txt",
        "TESSARO_SELFTEST: пан не применён: ValueError(\"нужны два числа через запятую: '1,2,3'\")"},
       "c",
       0.0},
  };
  for (const Case& c : cases) {
    ViewerRun run =
        ViewerRun().no_screenshot().set("TESSARO_SELFTEST_DROP", c.drop).set("TESSARO_SELFTEST_PAN", c.pan);
    if (!c.nav.empty()) run.model(root + "/models/a/a.ski").set("TESSARO_SELFTEST_NAV", c.nav);
    ViewerResult r = run_viewer(run);
    ASSERT_EQ(r.exit_code, 0) << r.all_lines();
    size_t at = 0;
    for (const std::string& want : c.lines) {
      auto it = std::find(r.lines.begin() + long(at), r.lines.end(), want);
      ASSERT_NE(it, r.lines.end()) << want << "\n" << r.all_lines();
      at = size_t(it - r.lines.begin());
    }
    const std::optional<Readout> o = readout(r);
    ASSERT_TRUE(o) << r.all_lines();
    EXPECT_EQ(o->model, c.model);
    EXPECT_NEAR(o->target[2], c.target_z, 1e-3) << r.all_lines();
    EXPECT_NEAR(o->target[0], 0.0, 1e-3);
  }
}

TEST(InputAutomation, EscapeClosesTheFirstOpenWindow) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> env;
    std::string keys;
    std::string windows;
  };
  const std::pair<std::string, std::string> help{"TESSARO_SELFTEST_HELP", "1"},
      settings{"TESSARO_SELFTEST_SETTINGS", "1"}, about{"TESSARO_SELFTEST_ABOUT", "1"},
      search{"TESSARO_SELFTEST_SEARCH", " b "};
  const Case cases[] = {
      {{help, settings, search},
       "ESCAPE",
       "справка=False about=False происхождение=False настройки=True навигация=True"},
      {{help, settings, search},
       "ESCAPE,ESCAPE",
       "справка=False about=False происхождение=False настройки=False навигация=True"},
      {{about, search},
       "ESCAPE,ESCAPE,ESCAPE,F1",
       "справка=True about=False происхождение=False настройки=False навигация=False"},
  };
  for (const Case& c : cases) {
    ViewerRun run = ViewerRun().no_screenshot().run_frames(1).set("TESSARO_SELFTEST_KEYS", c.keys);
    for (const auto& [k, v] : c.env) run.set(k, v);
    ViewerResult r = run_viewer(run);
    ASSERT_EQ(r.exit_code, 0) << r.all_lines();
    const std::optional<Readout> o = readout(r);
    ASSERT_TRUE(o) << r.all_lines();
    EXPECT_EQ(o->windows, c.windows) << c.keys;
  }
}

// ---- real input ----------------------------------------------------------------------
TEST(InputReal, RightDragPansLeftDragOrbitsWheelZooms) {
  const std::string root = fixture_dir();
  const std::string ski = write_box_model(root + "/box/box.ski");
  const double R = std::sqrt(3.0);
  ViewerResult r = run_viewer(ViewerRun().model(ski).no_screenshot().interact([](const Session& s) {
    s.focus();
    s.drag(3, 700, 400, 800, 400);                         // right button: pan
    s.drag(1, 700, 400, 800, 400);                         // left button: orbit by 100 px
    s.xdo("mousemove --window " + s.window + " 760 500");  // clear of the log pane
    s.pause(200);
    s.xdo("click 4");  // one wheel step towards the model
    s.pause(200);
  }));
  ASSERT_EQ(r.exit_code, 0) << r.all_lines();
  const std::optional<Readout> o = readout(r);
  ASSERT_TRUE(o) << r.all_lines();
  EXPECT_NEAR(o->target[0], 0.0, 1e-3);
  EXPECT_NEAR(o->target[1], 0.0, 1e-3);
  EXPECT_NEAR(o->target[2], -R / 4, 1e-3);
  EXPECT_NEAR(o->angle_x, 180.0 + 100 * ORBIT_DEG_PER_PIXEL, 0.01);
  EXPECT_NEAR(o->angle_y, 78.0, 0.01);
  // Fitted at 1.25 * R / sin(30 deg), then one step closer.
  EXPECT_NEAR(o->radius, 2.5 * R * ZOOM_STEP, 1e-3);
}

TEST(InputReal, KeysInATextFieldAndDragsOnThePanelStayWithTheInterface) {
  const std::string root = fixture_dir();
  const std::string ski = write_box_model(root + "/box/box.ski");
  const double R = std::sqrt(3.0);
  ViewerResult r = run_viewer(ViewerRun().model(ski).interact([](const Session& s) {
    auto click = [&](int x, int y) {
      s.xdo("mousemove --window " + s.window + " " + std::to_string(x) + " " + std::to_string(y));
      s.pause(250);
      s.xdo("click 1");
      s.pause(250);
    };
    s.focus();
    s.drag(3, 700, 400, 800, 400);  // pan, so a refit would show
    // The main panel's Diagnostics header, its "selectable field" check box,
    // and the field itself (places of the panel's layout for this model,
    // below the Russian first row's two lines).
    click(100, 503);
    click(121, 531);
    click(150, 646);
    s.key("F");           // typed into the field: no refit, no toast
    s.key("ctrl+alt+u");  // the About chord works in the field too
    click(760, 300);      // the scene (clear of the log pane) takes the keyboard back
    s.key("G");
    // A drag that starts on the panel moves the panel, not the camera.
    s.drag(1, 200, 300, 300, 300);
  }));
  ASSERT_EQ(r.exit_code, 0) << r.all_lines();
  const std::optional<Readout> o = readout(r);
  ASSERT_TRUE(o) << r.all_lines();
  EXPECT_EQ(o->toast, "'Гизмо осей включено'") << r.all_lines();
  EXPECT_NEAR(o->target[2], -R / 4, 1e-3) << "F refitted the camera";
  EXPECT_NEAR(o->angle_x, 180.0, 0.01) << "the drag on the panel turned the camera";
  EXPECT_NEAR(o->angle_y, 78.0, 0.01);
  EXPECT_EQ(o->windows, "справка=False about=True происхождение=True настройки=False навигация=False");
}

TEST(InputReal, ArrowKeysStepThroughAFolderOfThreeHundredModels) {
  const std::string root = fixture_dir();
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "m%03d", i);
    names.push_back(buf);
  }
  write_collection(root + "/models", names);
  ViewerResult r = run_viewer(
      ViewerRun().model(root + "/models/m000/m000.ski").no_screenshot().interact([&](const Session& s) {
        // A folder made after the list was built: stepping within the same
        // collection does not list it again, so it never shows up.
        write_box_model(root + "/models/m0000/m0000.ski");
        s.focus();
        for (int i = 0; i < 3; ++i) s.key("Right");
        for (int i = 0; i < 5; ++i) s.key("Left");
      }));
  ASSERT_EQ(r.exit_code, 0) << r.all_lines();
  const std::optional<Readout> o = readout(r);
  ASSERT_TRUE(o) << r.all_lines();
  EXPECT_EQ(o->model, "m298");
  EXPECT_EQ(o->toast, "'299/300 · m298'");
}

TEST(InputReal, DroppedFilesThroughXdnd) {
  const std::string root = fixture_dir();
  const std::string first = write_box_model(root + "/box/box.ski");
  // A Chinese name with a blank and an extension in capitals.
  const std::string model = write_box_model(root + "/模型 甲/模型 甲.SKI", {2, 2, 2});
  const std::string text = write_file(root + "/説明.txt", "text");
  const std::string pic = write_file(root + "/pic.png", "not really a picture");
  std::filesystem::create_directories(root + "/folder");
  int rc_both = -1, rc_pic = -1, rc_dir = -1;
  ViewerResult r = run_viewer(ViewerRun().model(first).no_screenshot().interact([&](const Session& s) {
    rc_both = s.drop(640, 400, {text, model});
    s.wait_line("TESSARO: drop -> ");
    rc_pic = s.drop(640, 400, {pic});
    s.wait_line("TESSARO: drop игнорирован — не модель (нужен .ecm/.smd/.ski): pic.png");
    rc_dir = s.drop(640, 400, {root + "/folder"});
    s.wait_line("TESSARO: drop игнорирован — не модель (нужен .ecm/.smd/.ski): folder");
  }));
  ASSERT_EQ(r.exit_code, 0) << r.all_lines();
  EXPECT_EQ(rc_both, 0);
  EXPECT_EQ(rc_pic, 0);
  EXPECT_EQ(rc_dir, 0);
  EXPECT_TRUE(r.has_line("TESSARO: drop -> " + model)) << r.all_lines();
  EXPECT_TRUE(r.has_line("TESSARO: drop игнорирован — не модель (нужен .ecm/.smd/.ski): pic.png"))
      << r.all_lines();
  EXPECT_TRUE(r.has_line("TESSARO: drop игнорирован — не модель (нужен .ecm/.smd/.ski): folder"))
      << r.all_lines();
  // The dropped model stays open after the ignored drops, framed for its
  // radius 2 * sqrt(3).
  const std::optional<Readout> o = readout(r);
  ASSERT_TRUE(o) << r.all_lines();
  EXPECT_EQ(o->model, "模型 甲");
  EXPECT_NEAR(o->radius, 2.5 * 2 * std::sqrt(3.0), 1e-3);
}

TEST(InputReal, ADropSourceThatVanishesMidDropIsNotFatal) {
  // A file manager that dies in the middle of a drop: the viewer's answer
  // goes to a window that no longer exists. The viewer keeps drawing and
  // takes the next, complete drop.
  const std::string root = fixture_dir();
  const std::string first = write_box_model(root + "/box/box.ski");
  const std::string model = write_box_model(root + "/next/next.ski", {2, 2, 2});
  int rc = -1;
  ViewerResult r = run_viewer(ViewerRun().model(first).no_screenshot().interact([&](const Session& s) {
    for (int i = 0; i < 4; ++i) {
      s.drop_and_vanish(640, 400, {model});
      s.pause(150);
    }
    rc = s.drop(640, 400, {model});
    s.wait_line("TESSARO: drop -> ");
  }));
  EXPECT_EQ(r.exit_code, 0) << r.all_lines();
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(r.has_line("TESSARO: drop -> " + model)) << r.all_lines();
  const std::optional<Readout> o = readout(r);
  ASSERT_TRUE(o) << r.all_lines();
  EXPECT_EQ(o->model, "next");
}

}  // namespace
}  // namespace tessaro::testing
