/*
 * Checks the helpers that surround a recording: frame timing, file naming, choice of folder and
 * the log lines. Timing and text are compared with tables of expected values, while the path
 * functions run against a temporary tree holding real files, folders and links. Together they
 * cover the way from a model and action name to a free path in a usable folder.
 */
#include "image/recording.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>

#include "platform/fs.h"
#include "support/scene_writer.h"

namespace tessaro {
namespace {

TEST(Durations, RoundedTimeStampsWithA20msFloor) {
  struct Case {
    double fps;
    std::vector<int> first;
  };
  // Each duration is the difference between neighbouring time stamps rounded to 10 ms, so rounding
  // errors do not pile up. At 15 fps the stamps 66.7, 133.3 and 200 round to 70, 130 and 200,
  // giving 70, 60, 70. At 60 fps the stamps 20, 30, 50 would give a 10 in the middle, which the
  // floor lifts to 20.
  const Case cases[] = {
      {15, {70, 60, 70, 70, 60, 70}},         {30, {30, 40, 30, 30, 40, 30}}, {25, {40, 40, 40, 40, 40, 40}},
      {40, {20, 30, 30, 20, 20, 30, 30, 20}},  // halves 2.5 and 7.5 go to 2 and 8
      {60, {20, 20, 20, 20, 20, 20}},
  };
  for (const Case& c : cases) EXPECT_EQ(durations(int(c.first.size()), c.fps), c.first) << c.fps << " fps";

  // 30 frames at 15 fps last exactly two seconds, and the rounded durations must add up to that.
  std::vector<int> d = durations(30, 15);
  EXPECT_EQ(std::accumulate(d.begin(), d.end(), 0), 2000);
  // Without the floor the total keeps to the clip within 10 ms.
  for (double fps : {12.5, 24.0, 29.97, 33.0}) {
    std::vector<int> v = durations(200, fps);
    EXPECT_NEAR(std::accumulate(v.begin(), v.end(), 0), 200 * 1000 / fps, 10.0) << fps;
    for (int x : v) EXPECT_EQ(x % 10, 0);
  }
  EXPECT_TRUE(durations(0, 15).empty());
  EXPECT_EQ(frame_delay(4, 40), durations(4, 40).back());
}

TEST(SafeName, Table) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Reserved and control characters each become one underscore, while spaces and dots are trimmed
  // at the ends only. A name with nothing left becomes "model". 0x7f lies above the control range
  // being replaced and passes through.
  const Case cases[] = {
      {"", "model"},
      {" . .. ", "model"},
      {"...", "model"},
      {"a:b?c", "a_b_c"},
      {"<>:\"/\\|?*", "_________"},
      {"x\ty\nz\x01", "x_y_z_"},
      {"  刺客怪_站立. ", "刺客怪_站立"},
      {".hidden.", "hidden"},
      {"a b", "a b"},
      {"\x7f", "\x7f"},
  };
  for (const Case& c : cases) EXPECT_EQ(safe_name(c.in), c.out) << c.in;
}

TEST(UniquePath, FirstFreeName) {
  testing::TempTree t("unique_path");
  std::string dir = t.root();
  auto at = [&](const char* f) { return path_utf8(fs_path(dir) / fs_path(f)); };
  EXPECT_EQ(unique_path(dir, "刺客怪_站立", "gif"), at("刺客怪_站立.gif"));
  t.file("刺客怪_站立.gif");
  EXPECT_EQ(unique_path(dir, "刺客怪_站立", "gif"), at("刺客怪_站立_2.gif"));
  // The number depends on the whole file name, so a taken .gif does not push the .png to `_2`.
  EXPECT_EQ(unique_path(dir, "刺客怪_站立", "png"), at("刺客怪_站立.png"));
  // A folder and a dangling link take a name as a file does.
  t.file("m.gif");
  t.file("m_2.gif");
  t.dir("m_3.gif");
  std::error_code no_links;  // Windows grants links only with a privilege
  std::filesystem::create_symlink(at("nowhere"), at("m_4.gif"), no_links);
  // Without links a plain file holds the fourth name, so the expected answer stays `m_5.gif` on
  // every platform.
  if (no_links) t.file("m_4.gif");
  EXPECT_EQ(unique_path(dir, "m", "gif"), at("m_5.gif"));
  t.file("m_6.gif");  // a gap further on does not matter
  EXPECT_EQ(unique_path(dir, "m", "gif"), at("m_5.gif"));
}

TEST(OutputDir, FirstFolderThatTakesFiles) {
  testing::TempTree t("output_dir");
  t.file("plain");
  // `plain` is a regular file, so no folder can be made beneath it; `fresh` is missing but can be
  // created along with its parent.
  const std::string blocked = t.path("plain/rec"), fresh = t.path("new/deeper");
  EXPECT_EQ(pick_output_dir({blocked, fresh}), fresh);
  EXPECT_FALSE(std::filesystem::exists(fresh));  // only looked at
  std::string err;
  EXPECT_EQ(prepare_output_dir({blocked, fresh}, &err), fresh);
  EXPECT_TRUE(std::filesystem::is_directory(fresh));
  EXPECT_EQ(prepare_output_dir({t.root()}, &err), t.root());

  // A regular file where every folder should be: no folder, and the reason
  // given is the first folder's.
  err.clear();
  EXPECT_EQ(prepare_output_dir({blocked, t.path("plain")}, &err), "");
  EXPECT_NE(err.find("'" + blocked + "'"), std::string::npos) << err;
  EXPECT_EQ(err.rfind("NotADirectoryError: [Errno ", 0), 0u) << err;
  // When no candidate works, picking still returns the first one, whereas preparing returns an
  // empty string with an error.
  EXPECT_EQ(pick_output_dir({blocked, t.path("plain")}), blocked);
}

TEST(RecordingName, EntryThenFileThenModel) {
  struct Case {
    bool open;
    const char *entry, *source, *ski, *action, *want;
  };
  // The browser entry wins, then the stem of the source, then that of the .ski file. Only the last
  // extension is cut, so `a.b.smd` gives `a.b`, and an empty action adds no underscore.
  const Case cases[] = {
      {true, "刺客怪", "/m/刺客怪/刺客怪.ecm", "/m/刺客怪/刺客怪.ski", "站立", "刺客怪_站立"},
      {true, "", "/m/x/hero.ecm", "/m/x/hero.ski", "", "hero"},  // no browser entry: the entry file
      {true, "", "", "/m/x/body.ski", "walk", "body_walk"},
      {true, "", "C:/m/a.b.smd", "", "", "a.b"},
      {false, "", "", "", "", "model"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(recording_name(c.open, c.entry, c.source, c.ski, c.action), c.want) << c.want;
  EXPECT_EQ(record_started_line("gif", 30, 15),
            "TESSARO_SELFTEST: запись начата — формат=gif кадров=30 fps=15.00");
}

TEST(RecordReport, Line) {
  // The error is quoted the way Python's repr does it: single quotes normally, double quotes when
  // the text itself holds an apostrophe. The path is written without quotes.
  EXPECT_EQ(record_report_line("/x/m.gif", 30, ""),
            "TESSARO_SELFTEST: запись готова — файл=/x/m.gif кадров=30 ошибка=''");
  EXPECT_EQ(record_report_line("", 2, "disk's full"),
            "TESSARO_SELFTEST: запись готова — файл= кадров=2 ошибка=\"disk's full\"");
}

}  // namespace
}  // namespace tessaro
