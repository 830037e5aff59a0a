// Recording in the real program: a GIF of the demo's walk cycle and a PNG
// still, read back by giflib, gifsicle and ImageMagick; the fall-back folder;
// a folder that cannot be had; a recording cut short by closing the window.
#include "image/recording.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/windowed/harness.h"
#include "image/gif_decode.h"
#include "support/demo_writer.h"
#include "support/image_fixture.h"
#include "support/writer.h"

namespace tessaro::testing {
namespace {

namespace fs = std::filesystem;

const std::string STARTED = "TESSARO_SELFTEST: запись начата — ";
const std::string DONE = "TESSARO_SELFTEST: запись готова — ";

// The demo's walk (action 1: 30 frames at 30 fps), recorded as `mode`
// into the run's own folder `rec`. TESSARO_SELFTEST_DT keeps the clock out
// of the picture where the program reads it.
ViewerRun walk(const std::string& ski, const std::string& mode, int frames) {
  return ViewerRun()
      .model(ski)
      .run_frames(frames)
      .set("TESSARO_SELFTEST_ACTION", "1")
      .set("TESSARO_SELFTEST_REC", mode)
      .set("TESSARO_SELFTEST_DT", "0.02")
      .set("TESSARO_SELFTEST_ANGLES", "90,90")  // from the side, where the legs swing
      .set("TESSARO_RECORD_DIR", "rec");
}

std::string slurp(const std::string& path) {
  std::ifstream in(fs::u8path(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string run_tool(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// Pixels within `tol` of the view's clear colour (0.12, 0.12, 0.13).
double clear_share(const RgbImage& img, int x0, int y0, int w, int h, int tol = 6) {
  size_t n = 0, all = 0;
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x, ++all) {
      const uint8_t* p = &img.pixels[(size_t(y) * img.width + x) * 3];
      n += std::abs(p[0] - 31) <= tol && std::abs(p[1] - 31) <= tol && std::abs(p[2] - 33) <= tol;
    }
  return double(n) / double(all);
}

TEST(Recording, GifOfTheWalkCycle) {
  const std::string ski = write_demo(fixture_dir());
  ViewerResult r = run_viewer(walk(ski, "gif", 36).no_screenshot());
  ASSERT_EQ(r.exit_code, 0) << r.all_lines();
  const std::string path = (fs::path(r.scratch) / "rec" / "demo_行走.gif").string();
  EXPECT_TRUE(r.has_line(STARTED + "формат=gif кадров=30 fps=30.00")) << r.all_lines();
  EXPECT_TRUE(r.has_line(DONE + "файл=" + path + " кадров=30 ошибка=''")) << r.all_lines();
  // Only the finished file: no part file left beside it.
  ASSERT_TRUE(fs::exists(path));
  EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(r.scratch) / "rec"), fs::directory_iterator()), 1);

  DecodedGif gif = decode_gif(slurp(path));
  ASSERT_EQ(gif.error, "");
  ASSERT_EQ(gif.frames.size(), 30u);
  EXPECT_EQ(gif.width, 640);  // the 1280 x 800 window at the default scale 0.5
  EXPECT_EQ(gif.height, 400);
  EXPECT_EQ(gif.loop_count, 0);
  const std::vector<int> delays = durations(30, 30.0);
  for (size_t i = 0; i < 30; ++i) {
    EXPECT_EQ(gif.frames[i].delay_cs * 10, delays[i]) << i;
    EXPECT_EQ(gif.frames[i].disposal, 2) << i;
    // The panel sits at the window's top left; the file shows only the view.
    EXPECT_GT(clear_share(gif.frames[i].rgb, 8, 32, 160, 300), 0.98) << i;
  }
  // One clip frame per file frame: the pose moves from frame to frame,
  // except where the clip itself holds a pose between two keys (around
  // frames 7 and 22, the longest steps).
  int moved = 0;
  for (size_t i = 1; i < 30; ++i) moved += psnr(gif.frames[i - 1].rgb, gif.frames[i].rgb) < 45.0;
  EXPECT_GE(moved, 20);
  EXPECT_LT(psnr(gif.frames[0].rgb, gif.frames[7].rgb), 30.0);

  // Independent decoders agree.
  const std::string info = run_tool("gifsicle --info '" + path + "' 2>&1");
  EXPECT_NE(info.find("30 images"), std::string::npos) << info;
  EXPECT_NE(info.find("loop forever"), std::string::npos) << info;
  EXPECT_EQ(count(info, "disposal background"), 30u) << info;
  EXPECT_EQ(count(info, "local color table"), 30u) << info;
  std::string want_delays;
  for (int d : delays) want_delays += std::to_string(d / 10) + " ";
  EXPECT_EQ(run_tool("identify -format '%T ' '" + path + "'"), want_delays);
}

TEST(Recording, PngStillIsTheFirstFrameOfTheGif) {
  const std::string ski = write_demo(fixture_dir());
  ViewerResult g = run_viewer(walk(ski, "gif", 36).no_screenshot());
  ViewerResult p = run_viewer(walk(ski, "png", 4).no_screenshot());
  ASSERT_EQ(p.exit_code, 0) << p.all_lines();
  const std::string png = (fs::path(p.scratch) / "rec" / "demo_行走.png").string();
  EXPECT_TRUE(p.has_line(STARTED + "формат=png кадров=1 fps=30.00")) << p.all_lines();
  EXPECT_TRUE(p.has_line(DONE + "файл=" + png + " кадров=1 ошибка=''")) << p.all_lines();
  int w = 0, h = 0, n = 0;
  unsigned char* px = stbi_load(png.c_str(), &w, &h, &n, 3);
  ASSERT_NE(px, nullptr);
  RgbImage still(w, h);
  std::copy(px, px + still.pixels.size(), still.pixels.begin());
  stbi_image_free(px);
  EXPECT_EQ(n, 3);
  DecodedGif gif = decode_gif(slurp((fs::path(g.scratch) / "rec" / "demo_行走.gif").string()));
  ASSERT_EQ(gif.frames.size(), 30u);
  ASSERT_EQ(w, gif.width);
  ASSERT_EQ(h, gif.height);
  EXPECT_GT(psnr(still, gif.frames[0].rgb), 32.0);  // frame 0, through its palette
  EXPECT_LT(psnr(still, gif.frames[7].rgb), 32.0);  // not just any frame
}

TEST(Recording, FallsBackToThePicturesFolder) {
  const std::string fix = fixture_dir();
  const std::string ski = write_demo(fix);
  write_file(fix + "/blocker", "a regular file where the program's folder should be");
  ViewerResult r =
      run_viewer(walk(ski, "png", 4).no_screenshot().set("TESSARO_RECORD_DIR", fix + "/blocker/rec"));
  ASSERT_EQ(r.exit_code, 0) << r.all_lines();
  const std::string path = (fs::path(r.scratch) / "Pictures" / "demo_行走.png").string();
  EXPECT_TRUE(r.has_line(DONE + "файл=" + path + " кадров=1 ошибка=''")) << r.all_lines();
  EXPECT_TRUE(fs::exists(path));
}

TEST(Recording, NoFolderGivesTheFailureAndNoFile) {
  // A regular file where the recording folder should be, and another where
  // the home folder (and so the pictures fall-backs) should be. The test
  // command runs as root, so permissions alone would not stop the write.
  const std::string fix = fixture_dir();
  const std::string ski = write_demo(fix);
  write_file(fix + "/blocker", "x");
  write_file(fix + "/home", "x");
  ViewerResult r = run_viewer(walk(ski, "gif", 36)
                                  .no_screenshot()
                                  .set("TESSARO_RECORD_DIR", fix + "/blocker/rec")
                                  .set("HOME", fix + "/home"));
  ASSERT_EQ(r.exit_code, 0) << r.all_lines();
  const std::string err = "NotADirectoryError: [Errno 20] Not a directory: '" + fix + "/blocker/rec'";
  EXPECT_TRUE(r.has_line(DONE + "файл= кадров=1 ошибка=\"" + err + "\"")) << r.all_lines();
  EXPECT_NE(r.line_starting("TESSARO_SELFTEST: камера").find("тост=\"Записать не удалось: " + err + "\""),
            std::string::npos)
      << r.all_lines();
  // The model's own diagnostics have no error; the recording adds one.
  EXPECT_NE(r.line_starting("TESSARO_SELFTEST: лог модели").find("ошиб. 1,"), std::string::npos)
      << r.all_lines();
  for (const std::string& dir : {fix, r.scratch})
    for (const auto& e : fs::recursive_directory_iterator(dir))
      EXPECT_FALSE(e.path().extension() == ".gif" || e.path().string().find(".part-") != std::string::npos)
          << e.path();
}

TEST(Recording, ClosingTheWindowInterruptsIt) {
  const std::string ski = write_demo(fixture_dir());
  // P starts the recording on the first frame; the run ends after 8.
  ViewerResult r = run_viewer(ViewerRun()
                                  .model(ski)
                                  .run_frames(8)
                                  .no_screenshot()
                                  .set("TESSARO_SELFTEST_ACTION", "1")
                                  .set("TESSARO_SELFTEST_KEYS", "P")
                                  .set("TESSARO_RECORD_DIR", "rec"));
  ASSERT_EQ(r.exit_code, 0) << r.all_lines();
  EXPECT_NE(r.line_starting("TESSARO_SELFTEST: клавиша P -> ").find("тост='Идёт запись…'"), std::string::npos)
      << r.all_lines();
  const std::string done = r.line_starting(DONE);
  EXPECT_EQ(done.rfind(DONE + "файл= кадров=", 0), 0u) << r.all_lines();
  EXPECT_NE(done.find(" ошибка='запись прервана'"), std::string::npos) << done;
  const fs::path rec = fs::path(r.scratch) / "rec";
  if (fs::exists(rec)) {
    EXPECT_TRUE(fs::is_empty(rec));
  }
}

TEST(Recording, ThePanelRecordsAStillAndCopiesItsFolder) {
  const std::string ski = write_demo(fixture_dir());
  std::string pasted;
  ViewerResult r =
      run_viewer(ViewerRun().model(ski).set("TESSARO_RECORD_DIR", "rec").interact([&](const Session& s) {
        auto click = [&](int x, int y) {
          s.xdo("mousemove --window " + s.window + " " + std::to_string(x) + " " + std::to_string(y));
          s.pause(250);
          s.xdo("click 1");
          s.pause(250);
        };
        s.focus();
        // Places of the panel's layout for the demo (below the Russian first
        // row's two lines): the Model header and the Effects header (both
        // open at start; closed, so what follows stays clear of the toast),
        // the Recording header (after Textures), the PNG choice, the Record
        // button, then the open-folder button beside it once a file is
        // written.
        click(100, 165);
        click(100, 487);
        click(100, 543);
        click(194, 571);
        click(45, 627);
        s.wait_line(DONE, 20000);
        click(120, 627);
        pasted = s.clipboard();
      }));
  ASSERT_EQ(r.exit_code, 0) << r.all_lines();
  const std::string dir = (fs::path(r.scratch) / "rec").string();
  EXPECT_TRUE(r.has_line(DONE + "файл=" + dir + "/demo_站立.png кадров=1 ошибка=''")) << r.all_lines();
  EXPECT_EQ(pasted, dir);
  EXPECT_NE(r.line_starting("TESSARO_SELFTEST: камера").find("тост='Скопировано: " + dir + "'"),
            std::string::npos)
      << r.all_lines();
}

TEST(Recording, AResizedWindowKeepsTheFirstFramesSize) {
  const std::string ski = write_demo(fixture_dir());
  ViewerRun run = ViewerRun()
                      .model(ski)
                      .set("TESSARO_SELFTEST_REC", "gif")  // the idle: 60 frames
                      .set("TESSARO_RECORD_DIR", "rec")
                      .interact([](const Session& s) {
                        s.pause(300);
                        s.xdo("windowsize " + s.window + " 900 700");
                        s.wait_line(DONE, 60000);
                      });
  ViewerResult r = run_viewer(run.no_screenshot());
  ASSERT_EQ(r.exit_code, 0) << r.all_lines();
  const std::string path = (fs::path(r.scratch) / "rec" / "demo_站立.gif").string();
  ASSERT_TRUE(r.has_line(DONE + "файл=" + path + " кадров=60 ошибка=''")) << r.all_lines();
  DecodedGif gif = decode_gif(slurp(path));
  ASSERT_EQ(gif.frames.size(), 60u);
  EXPECT_EQ(gif.width, 640);
  EXPECT_EQ(gif.height, 400);
  for (const DecodedFrame& f : gif.frames) {
    EXPECT_EQ(f.width, 640);
    EXPECT_EQ(f.height, 400);
  }
  // The window did change size on the way: the last frames show the view
  // of a 900 x 700 window squeezed into 640 x 400, the model narrower.
  EXPECT_LT(psnr(gif.frames[0].rgb, gif.frames[59].rgb), 30.0);
}

}  // namespace
}  // namespace tessaro::testing
