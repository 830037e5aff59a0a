// The log capture, the log pane, the top bar and the status bar in the real
// program: what reaches the log and the terminal, where the pieces sit at
// several window sizes, the model list, and the clipboard.
#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/cli/png_io.h"
#include "app/core/bar_layout.h"
#include "app/viewer.h"
#include "app/viewer_window.h"
#include "app/windowed/harness.h"
#include "logbuf.h"
#include "platform/fs.h"
#include "support/demo_writer.h"
#include "support/fd_redirect.h"
#include "support/writer.h"

namespace tessaro::testing {
namespace {

// The clear colour of the 3D view, (0.12, 0.12, 0.13).
const std::array<int, 3> CLEAR{31, 31, 33};

// One channel more than 6 away from the clear colour is enough: a red of 37 still counts as
// background, 38 does not. The margin absorbs small rounding differences in the rendering.
bool off_clear(const Shot& s, int x, int y) {
  const auto p = s.at(x, y);
  for (int k = 0; k < 3; ++k)
    if (std::abs(p[size_t(k)] - CLEAR[size_t(k)]) > 6) return true;
  return false;
}

// Writes the picture out only when TESSARO_TEST_SHOTS names a folder; unset or empty, it does
// nothing, and no test depends on the file.
void keep(const Shot& s, const std::string& name) {
  const char* dir = std::getenv("TESSARO_TEST_SHOTS");
  if (!dir || !*dir) return;
  // Filled with 255 beforehand, so the alpha bytes, which the loop skips, come out opaque.
  std::vector<uint8_t> px(size_t(s.width) * size_t(s.height) * 4, 255);
  for (size_t i = 0, j = 0; i + 2 < s.rgb.size(); i += 3, j += 4)
    px[j] = s.rgb[i], px[j + 1] = s.rgb[i + 1], px[j + 2] = s.rgb[i + 2];
  write_png_rgba(std::string(dir) + "/" + name + ".png", s.width, s.height, px.data());
}

// Keeps empty lines, including the one after a final newline: "a\nb\n" gives "a", "b" and "".
// Empty text gives one empty line, so back() can be called on any result. Callers that look for a
// certain last line therefore rely on the log text having no newline at its end.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  // The comparison includes size() so that a newline at the very end still yields its empty last
  // piece.
  while (start <= text.size()) {
    const size_t nl = text.find('\n', start);
    out.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return out;
}

size_t count_of(const std::vector<std::string>& lines, const std::string& prefix) {
  size_t n = 0;
  // rfind with position 0 can match only at the start of the line, so a prefix found further along
  // is not counted.
  for (const std::string& l : lines) n += l.rfind(prefix, 0) == 0;
  return n;
}

// Light text pixels in a rectangle.
size_t ink(const Shot& s) {
  size_t n = 0;
  // All three channels must exceed 90, which leaves out the clear colour and saturated colours
  // such as pure red.
  for (size_t i = 0; i + 2 < s.rgb.size(); i += 3)
    n += s.rgb[i] > 90 && s.rgb[i + 1] > 90 && s.rgb[i + 2] > 90;
  return n;
}

// A left click held across a few frames (Dear ImGui 1.86 misses a press
// and release that fall in one frame).
void click(const Session& s, int x, int y) {
  s.xdo("mousemove --window " + s.window + " " + std::to_string(x) + " " + std::to_string(y));
  // Gives the program time to draw frames with the pointer in its new place, so the widget is
  // already hovered when the button goes down.
  s.pause(150);
  s.xdo("mousedown 1");
  s.pause(200);
  s.xdo("mouseup 1");
  s.pause(150);
}

// A collection: 40 placeholder models m00000.. and three "demo" folders,
// the first of which holds the real demo model. Returns the demo's path.
std::string write_collection() {
  const std::string scope = fixture_dir() + "/scope";
  for (int i = 0; i < 40; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "m%05d", i);
    // One byte is no model, so a placeholder can be listed by its name and stepped to, but has
    // nothing to show.
    write_file(scope + "/" + name + "/" + name + ".ski", "x");
  }
  write_file(scope + "/demo_b/demo_b.ski", "x");
  write_file(scope + "/demo_c/demo_c.ski", "x");
  // Three names contain "demo" and forty contain "m000"; the list tests search for these two
  // strings and depend on the counts.
  return write_demo(scope + "/demo_a");
}

// ---- capture -------------------------------------------------------------------
TEST(LogCaptureRun, WithoutStandardStreamsTheWindowOpensAndTheLogFills) {
  // With the standard streams missing, the log file and the screenshot are the only evidence of
  // what the program did.
  const std::string log = fixture_dir() + "/log.txt";
  ViewerResult r = run_viewer(
      ViewerRun().without_streams().model(write_demo(fixture_dir())).set("TESSARO_SELFTEST_LOG", log));
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(r.lines.empty()) << r.all_lines();
  ASSERT_TRUE(r.shot);
  const std::vector<std::string> lines = split_lines(read_file(log));
  EXPECT_EQ(count_of(lines, "[INFO] TESSARO: шрифт: "), 1u);
  // The 3 is the default of ViewerRun::frames, which this run leaves unchanged.
  EXPECT_EQ(count_of(lines, "[INFO] TESSARO_SELFTEST: отрисовано 3 кадров без ошибок."), 1u);
  EXPECT_EQ(lines.back().rfind("[INFO] TESSARO_SELFTEST: камера — ", 0), 0u) << lines.back();
}

TEST(LogCaptureRun, LibraryAndOwnLinesArriveOnceWithTheirLevels) {
  // Mesa's loader writes its messages straight to descriptor 2.
  const std::string log = fixture_dir() + "/log.txt";
  const std::string missing = fixture_dir() + "/нет_такой.ski";
  ViewerResult r = run_viewer(ViewerRun()
                                  .model(missing)
                                  .no_screenshot()
                                  .set("LIBGL_DEBUG", "verbose")
                                  .set("TESSARO_SELFTEST_LOG", log));
  // A model that cannot be loaded is reported in the log but does not make the program fail.
  EXPECT_EQ(r.exit_code, 0);
  const std::vector<std::string> lines = split_lines(read_file(log));
  // How many lines the loader prints depends on the Mesa installed, so the terminal's count is the
  // reference for the log's. Equality shows both a lost and a doubled line; the check for more
  // than zero keeps two empty outputs from passing.
  const size_t loader_out = count_of(r.lines, "libGL: ");
  EXPECT_GT(loader_out, 0u) << r.all_lines();
  EXPECT_EQ(count_of(lines, "[WARN] libGL: "), loader_out);
  EXPECT_EQ(count_of(lines, "[ERROR] TESSARO: не загружено '" + missing + "'"), 1u) << read_file(log);
  // Every line reached the terminal side too, the last one included.
  EXPECT_EQ(r.lines.back().rfind("TESSARO_SELFTEST: камера — ", 0), 0u) << r.all_lines();
  // The level is added only in the log: the terminal gets the bare line, the log the same line
  // behind "[INFO] ".
  EXPECT_EQ(lines.back(), "[INFO] " + r.lines.back());
}

TEST(LogCaptureRun, AFloodFromAThreadWhileTheWindowDraws) {
  // The viewer in this process, its standard error teed into LOG and passed
  // on to a file, while a thread writes a million lines to descriptor 2.
  constexpr int LINES = 1000000;
  // Must be set before glfwInit, which connects to the display named there.
  setenv("DISPLAY", display_name().c_str(), 1);
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  ASSERT_TRUE(glfwInit());
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  GLFWwindow* window = glfwCreateWindow(1280, 800, "flood", nullptr, nullptr);
  ASSERT_TRUE(window);
  glfwMakeContextCurrent(window);
  // Without waiting for the vertical blank, the loop draws as many frames as it can while the
  // thread writes.
  glfwSwapInterval(0);
  create_ui_context(window);
  const std::string file = fixture_dir() + "/stderr.txt";
  int frames = 0;
  size_t peak = 0, base = 0;
  {
    auto app = std::make_unique<App>(window, ViewerArgs{}, ViewerEnv{});
    // The redirection comes before the capture, so that what the tee passes on ends up in the
    // file. Being declared later, the capture is also destroyed first, while descriptor 2 still
    // leads to the file.
    FdRedirect to_file(2, file);
    LOG.clear();
    LogCapture cap(LOG);
    ASSERT_TRUE(cap.tee(2, Level::warn));
    double t = 0.0;
    // The renderer's and the interface's own memory settles first.
    for (int i = 0; i < 5; ++i, t += 1.0 / 60) {
      app->on_render(t, 1.0 / 60);
      glfwSwapBuffers(window);
    }
    base = resident_bytes();
    std::atomic<bool> done{false};
    std::thread lib([&] {
      char line[32];
      for (int i = 0; i < LINES; ++i) {
        // Each line is 14 bytes: "flood ", seven digits and the newline. The size checks at the
        // end rest on this fixed width.
        const int n = std::snprintf(line, sizeof line, "flood %07d\n", i);
        write_fd(2, std::string_view(line, size_t(n)));
      }
      // Set after the last write. It is atomic because the drawing loop reads it from another
      // thread.
      done = true;
    });
    while (!done) {
      app->on_render(t, 1.0 / 60);
      glfwSwapBuffers(window);
      t += 1.0 / 60;
      ++frames;
      peak = std::max(peak, resident_bytes());
    }
    // The order matters: join ensures that the last line is written, sync then lets the capture
    // catch up with it, and one more frame brings the pane's view to the final state. In another
    // order the counts below could be read too early.
    lib.join();
    cap.sync();
    app->on_render(t, 1.0 / 60);
    EXPECT_EQ(app->log_pane.view.size(), LOG_LIMIT);
    // The records checked further down run from 0998000 to 0999999, which makes the limit 2000 and
    // the number dropped 998000.
    EXPECT_EQ(app->log_pane.view.dropped(), size_t(LINES) - LOG_LIMIT);
    // The App is destroyed here, while the window, its GL context and the interface context still
    // exist.
    app.reset();
  }
  destroy_ui_context();
  glfwDestroyWindow(window);
  glfwTerminate();
  // Shows that the window went on drawing during the flood instead of standing still until it was
  // over.
  EXPECT_GT(frames, 3);
  EXPECT_EQ(LOG.size(), LOG_LIMIT);
  EXPECT_EQ(LOG.dropped(), size_t(LINES) - LOG_LIMIT);
  const std::vector<LogRecord> recs = LOG.records();
  EXPECT_EQ(recs.front().text, "flood 0998000");
  EXPECT_EQ(recs.back().text, "flood 0999999");
  // A base of zero means there is no memory figure to compare with, and the check is left out.
  if (base > 0) {
    // Taking the smaller of peak and base keeps the unsigned difference from wrapping when memory
    // use went down; it is then 0. The growth allowed is 16 MiB.
    EXPECT_LT(peak - std::min(peak, base), size_t(16) << 20);
  }
  const std::string all = read_file(file);
  // The file holds all 14,000,000 bytes: the limit applies to the records kept in LOG, not to what
  // is passed on.
  EXPECT_EQ(all.size(), size_t(LINES) * 14);
  EXPECT_EQ(all.substr(all.size() - 14), "flood 0999999\n");
}

TEST(LogCaptureRun, TheToolkitsAndTheDriversReportsReachTheLogWithTheirLevels) {
  setenv("DISPLAY", display_name().c_str(), 1);
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  // Installed before glfwInit, so that errors during the initialisation can be reported as well.
  install_glfw_reporting();
  ASSERT_TRUE(glfwInit());
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  // The test needs a context, not a picture, so the window stays hidden.
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  GLFWwindow* window = glfwCreateWindow(64, 64, "reports", nullptr, nullptr);
  ASSERT_TRUE(window);
  glfwMakeContextCurrent(window);
  // Drops whatever creating the window has logged, so the counts below concern the calls that
  // follow.
  LOG.clear();
  EXPECT_EQ(glfwGetKey(window, -5), GLFW_RELEASE);  // an invalid key: the toolkit reports it
  // Mesa's software renderer offers debug output in a 3.3 core context.
  ASSERT_TRUE(install_gl_debug());
  // The three inserted messages cover the mapping of severities: high becomes an error, medium a
  // warning, and a notification is left out. The length of -1 tells GL that the text ends with a
  // zero byte.
  glDebugMessageInsert(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_ERROR, 1, GL_DEBUG_SEVERITY_HIGH, -1,
                       "probe high");
  glDebugMessageInsert(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_OTHER, 2, GL_DEBUG_SEVERITY_MEDIUM, -1,
                       "probe medium");
  glDebugMessageInsert(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_OTHER, 3, GL_DEBUG_SEVERITY_NOTIFICATION,
                       -1, "probe chatter");
  glEnable(GLenum(0x7fff));  // an invalid capability: the driver reports it
  // Waits until the driver has worked through the calls above, so its reports arrive before the
  // context is destroyed.
  glFinish();
  glfwDestroyWindow(window);
  glfwTerminate();
  const std::vector<std::string> lines = split_lines(LOG.text());
  EXPECT_EQ(count_of(lines, "[ERROR] glfw: Invalid key -5"), 1u) << LOG.text();
  EXPECT_EQ(count_of(lines, "[ERROR] gl: probe high"), 1u) << LOG.text();
  EXPECT_EQ(count_of(lines, "[WARN] gl: probe medium"), 1u) << LOG.text();
  EXPECT_EQ(count_of(lines, "[ERROR] gl: probe chatter") + count_of(lines, "[INFO] gl: probe chatter"), 0u);
  // Two of the three are the high and medium probes, the third is the driver's report on glEnable.
  // Its level and wording are the driver's own, so only the sum is checked.
  EXPECT_GE(count_of(lines, "[ERROR] gl: ") + count_of(lines, "[WARN] gl: "), 3u) << LOG.text();
}

// ---- layout --------------------------------------------------------------------
TEST(BarsRun, PaneAndStatusBarFollowTheWindowSize) {
  struct Case {
    int w, h;
  } cases[] = {{600, 500}, {1280, 800}, {1920, 900}};
  for (const Case& c : cases) {
    ViewerResult r = run_viewer(ViewerRun().interact([&](const Session& s) {
      s.xdo("windowsize " + s.window + " " + std::to_string(c.w) + " " + std::to_string(c.h));
      // The pause lets the program receive the new size and draw with it before the screenshot is
      // taken.
      s.pause(600);
    }));
    ASSERT_TRUE(r.shot) << r.all_lines();
    keep(*r.shot, "layout_" + std::to_string(c.w));
    ASSERT_EQ(r.shot->width, c.w);
    ASSERT_EQ(r.shot->height, c.h);
    // Row 56 crosses the pane's title bar only (no model: no top bar).
    const BarRect pane = log_pane_rect(float(c.w), float(c.h));
    int left = -1, right = -1;
    for (int x = 0; x < c.w; ++x)
      if (off_clear(*r.shot, x, 56)) {
        if (left < 0) left = x;
        right = x;
      }
    EXPECT_NEAR(left, pane.x, 1.5) << c.w;
    // Both columns belong to the pane, hence the + 1: columns 10 to 19 are 10 wide.
    EXPECT_NEAR(right - left + 1, pane.w, 2.0) << c.w;
    // The status bar's strip is the window's width, its text on the left.
    const Shot strip = r.shot->crop(0, c.h - 30, c.w, 30);
    EXPECT_GT(ink(strip.crop(0, 0, 200, 30)), 20u) << c.w;
    // Two rows above the 30-pixel strip the middle column must show the background again, so a
    // taller bar would fail.
    EXPECT_FALSE(off_clear(*r.shot, c.w / 2, c.h - 32)) << c.w;
  }
}

TEST(BarsRun, TheKeyHintGivesWayOnANarrowWindow) {
  const std::string ski = write_demo(fixture_dir());
  std::vector<size_t> right_ink;
  for (int w : {1280, 820}) {
    ViewerResult r = run_viewer(ViewerRun().model(ski).interact([&](const Session& s) {
      s.xdo("windowsize " + s.window + " " + std::to_string(w) + " 700");
      s.pause(600);
    }));
    ASSERT_TRUE(r.shot) << r.all_lines();
    keep(*r.shot, "hint_" + std::to_string(w));
    // The strip's last 200 pixels: the hint ends 14 pixels before the edge.
    right_ink.push_back(ink(r.shot->crop(w - 214, 700 - 30, 200, 30)));
  }
  EXPECT_GT(right_ink[0], 100u);
  // Exactly zero, because the hint must vanish as a whole: a clipped remainder would leave light
  // pixels here.
  EXPECT_EQ(right_ink[1], 0u);
}

// ---- top bar -------------------------------------------------------------------
// The top bar's bottom edge below y = 8, found down the column x.
int topbar_bottom(const Shot& s, int x) {
  // Remembers the last row that is not background and gives up after a gap of more than 6 rows.
  // With the bottom at 50, rows 51 to 56 may be clear, and a clear row 57 ends the search.
  // Stopping 40 rows above the window's edge keeps the status bar out. The result is -1 when the
  // column is clear throughout.
  int bottom = -1;
  for (int y = 8; y < s.height - 40; ++y)
    if (off_clear(s, x, y))
      bottom = y;
    else if (bottom >= 0 && y > bottom + 6)
      break;
  return bottom;
}

TEST(BarsRun, TheModelListIsSizedByItsMatches) {
  const std::string demo = write_collection();
  // Only the difference between the two bottoms is tested, 360 - 74 = 286 pixels, so the height of
  // the bar above the list cancels out.
  std::vector<int> bottoms;
  for (const char* query : {"demo", "m000"}) {
    ViewerResult r = run_viewer(ViewerRun().model(demo).set("TESSARO_SELFTEST_SEARCH", query));
    ASSERT_TRUE(r.shot) << r.all_lines();
    keep(*r.shot, std::string("list_") + query);
    EXPECT_NE(r.line_starting("TESSARO_SELFTEST: камера").find("навигация=True"), std::string::npos);
    // Between the main panel and the model.
    bottoms.push_back(topbar_bottom(*r.shot, 400));
  }
  // 3 matches: 74 pixels; 40: 360 (16 rows and a scroll bar).
  EXPECT_NEAR(bottoms[1] - bottoms[0], 360 - 74, 1) << bottoms[0] << " " << bottoms[1];
}

TEST(BarsRun, TypingASearchOpensTheList) {
  const std::string demo = write_collection();
  int typed_bottom = -1;
  ViewerResult r = run_viewer(ViewerRun().model(demo).interact([&](const Session& s) {
    const BarRect top = topbar_rect(1280);
    // The field begins 8 + 28 + 8 = 44 pixels into the bar and is 200 wide, so an offset of 140
    // falls near its middle.
    click(s, int(top.x) + 140, 26);
    // Lets the field take the keyboard focus first; keys sent earlier could be lost.
    s.pause(300);
    s.xdo("type --delay 60 demo");
    s.pause(500);
  }));
  ASSERT_TRUE(r.shot) << r.all_lines();
  keep(*r.shot, "typed");
  EXPECT_NE(r.line_starting("TESSARO_SELFTEST: камера").find("навигация=True"), std::string::npos);
  typed_bottom = topbar_bottom(*r.shot, 400);
  // The same query set through the variable serves as the reference: typing must lead to a list of
  // the same height.
  ViewerResult set = run_viewer(ViewerRun().model(demo).set("TESSARO_SELFTEST_SEARCH", "demo"));
  ASSERT_TRUE(set.shot);
  EXPECT_EQ(typed_bottom, topbar_bottom(*set.shot, 400));
}

TEST(BarsRun, TheArrowsStepWithWrapAroundAndNoToast) {
  // The collection in name order: demo (the open model), demo_b, demo_c,
  // m00000 .. m00039. ‹ from the first wraps to the last; › steps on.
  const std::string demo = write_collection();
  const BarRect top = topbar_rect(1280);
  // The offsets add up the bar's widgets and the 8-pixel gaps between them. The left button's
  // middle is at 8 + 14 = 22, the right one's, behind fields of 200 and 320 pixels, at 594.
  struct Case {
    int x;  // the button's middle
    const char* model;
  } cases[] = {{int(top.x) + 8 + 14, "m00039"}, {int(top.x) + 8 + 28 + 8 + 200 + 8 + 320 + 8 + 14, "demo_b"}};
  for (const Case& c : cases) {
    ViewerResult r = run_viewer(ViewerRun().model(demo).no_screenshot().interact([&](const Session& s) {
      click(s, c.x, 27);
      s.pause(400);
    }));
    const std::string readout = r.line_starting("TESSARO_SELFTEST: камера");
    // The space before the key and the toast field after the name make the match exact, so
    // "demo_b" cannot be satisfied by a longer name. The empty quotes are the check that no toast
    // is showing.
    EXPECT_NE(readout.find(std::string(" модель=") + c.model + " тост=''"), std::string::npos) << readout;
  }
}

// ---- log pane ------------------------------------------------------------------
TEST(BarsRun, CopyPutsTheWholeLogOnTheClipboardWhateverTheFilter) {
  const std::string log = fixture_dir() + "/log.txt";
  std::string clip;
  const BarRect pane = log_pane_rect(1280, 800);
  ViewerResult r = run_viewer(ViewerRun()
                                  .set("LIBGL_DEBUG", "verbose")
                                  .set("TESSARO_SELFTEST_LOG", log)
                                  .interact([&](const Session& s) {
                                    // The filter's checkbox, then Copy.
                                    click(s, int(pane.x) + 183, 118);
                                    s.pause(300);
                                    click(s, int(pane.x) + 48, 116);
                                    s.pause(300);
                                    // Read while the program is still running, because under X11
                                    // the clipboard's content is supplied by the window that owns
                                    // it.
                                    clip = s.clipboard();
                                  }));
  ASSERT_TRUE(r.shot) << r.all_lines();
  keep(*r.shot, "copied");
  const std::string all = read_file(log);
  ASSERT_FALSE(clip.empty());
  // The clipboard must be a beginning of the log file and not the whole of it, since the program
  // goes on logging after the click.
  EXPECT_EQ(all.rfind(clip, 0), 0u) << clip;
  EXPECT_NE(clip.find("[INFO] TESSARO: шрифт: "), std::string::npos) << clip;
  EXPECT_NE(clip.find("[WARN] libGL: "), std::string::npos) << clip;
  // back() needs the text to be non-empty, which the assertion above ensures.
  EXPECT_NE(clip.back(), '\n');
}

TEST(BarsRun, TheFilterHidesInfoRowsButKeepsTheCounts) {
  const BarRect pane = log_pane_rect(1280, 800);
  std::vector<Shot> shots;
  for (bool filter : {false, true}) {
    ViewerResult r = run_viewer(ViewerRun().set("LIBGL_DEBUG", "verbose").interact([&](const Session& s) {
      if (filter) {
        click(s, int(pane.x) + 183, 118);
      } else {
        // The run without the filter also clicks, but away from the checkbox, so both runs go
        // through the same steps and timing.
        click(s, 640, 700);
      }
      s.pause(400);
    }));
    ASSERT_TRUE(r.shot) << r.all_lines();
    keep(*r.shot, filter ? "filter_on" : "filter_off");
    shots.push_back(*r.shot);
  }
  const auto header = [&](const Shot& s) { return s.crop(int(pane.x) + 8, 84, 300, 20); };
  const auto rows = [&](const Shot& s) { return s.crop(int(pane.x) + 8, 140, int(pane.w) - 16, 500); };
  // Compared byte for byte: the counts must not change with the filter, and both runs must log the
  // same number of lines.
  EXPECT_EQ(header(shots[0]).rgb, header(shots[1]).rgb);
  // The filter has to remove more than 200 light pixels. The margin is added on the left because
  // subtracting it from an unsigned count could wrap.
  EXPECT_LT(ink(rows(shots[1])) + 200, ink(rows(shots[0])));
}

}  // namespace
}  // namespace tessaro::testing
