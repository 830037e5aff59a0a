// --record without a window: one cycle of the action through the recorder,
// read back with giflib (frame count, size, every frame's delay).
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "headless/tools.h"
#include "image/recording.h"
#include "platform/fs.h"
#include "scene/animator.h"
#include "scene/model.h"
#include "support/demo_writer.h"
#include "support/scratch.h"

namespace tessaro {
namespace {

struct Gif {
  int width = 0, height = 0;
  std::vector<int> delays_ms;
};

// Any failure to open or decode leaves a zero size and no delays, so a bad file shows up as failed
// comparisons in the test, not as a crash.
Gif read_gif(const std::string& path) {
  Gif g;
  int err = 0;
  GifFileType* f = DGifOpenFileName(path.c_str(), &err);
  if (!f) return g;
  if (DGifSlurp(f) == GIF_OK) {
    g.width = f->SWidth;
    g.height = f->SHeight;
    for (int i = 0; i < f->ImageCount; ++i) {
      GraphicsControlBlock gcb{};
      DGifSavedExtensionToGCB(f, i, &gcb);
      // GIF stores delays in hundredths of a second: a stored 7 becomes 70 ms. An image without a
      // graphics control block counts as 0.
      g.delays_ms.push_back(gcb.DelayTime * 10);
    }
  }
  DGifCloseFile(f, &err);
  return g;
}

// Output is captured even when the caller passes no `out`, so the capture is ended on every call
// before the code is returned.
int run_record(const std::vector<std::string>& args, std::string* out = nullptr) {
  ::testing::internal::CaptureStdout();
  const int rc = headless_record(args);
  const std::string text = ::testing::internal::GetCapturedStdout();
  if (out) *out = text;
  return rc;
}

TEST(HeadlessRecord, OneCycleOfTheActionWithTheClipsDelays) {
  testing::TempTree t("record_tool");
  testing::write_demo(t.path("demo"));
  const std::string ecm = t.path("demo/demo.ecm");
  // The walk's clip as the window's animator sees it.
  const Model m = load_model(ecm);
  Animator anim(*m.skeleton, &*m.manifest);
  const auto names = anim.action_names();
  // A name that is not found gives names.size(), one past the last valid index.
  const int walk = int(std::find(names.begin(), names.end(), "行走") - names.begin());
  ASSERT_TRUE(anim.set_action(walk));
  const int frames = int(anim.frame_count());
  const double fps = anim.fps();
  ASSERT_GT(frames, 1);

  const std::string out = t.path("out/walk.gif");
  std::filesystem::create_directories(t.path("out"));
  std::string text;
  ASSERT_EQ(run_record({ecm, out, "--action", "行走", "--size", "200x120", "--scale", "0.5"}, &text), 0)
      << text;
  EXPECT_NE(text.find(record_report_line(out, frames, "")), std::string::npos) << text;
  const Gif g = read_gif(out);
  // 200x120 at scale 0.5 gives 100x60.
  EXPECT_EQ(g.width, 100);
  EXPECT_EQ(g.height, 60);
  EXPECT_EQ(g.delays_ms, durations(frames, fps));

  // The recorder never replaces a file: the next free name.
  ASSERT_EQ(run_record({ecm, out, "--action", "行走", "--size", "200x120"}, &text), 0) << text;
  EXPECT_EQ(read_gif(t.path("out/walk_2.gif")).delays_ms.size(), size_t(frames));
  EXPECT_EQ(read_gif(t.path("out/walk_2.gif")).width, 100);  // the window's scale, 0.5

  struct Case {
    std::vector<std::string> args;
    int rc;
  };
  // Code 2 answers a bad request: a .png target, scale 2, an unknown action or no output path.
  // Code 1 answers a model file that does not exist.
  const Case bad[] = {
      {{ecm, t.path("out/x.png")}, 2},    {{ecm, out, "--scale", "2"}, 2},
      {{ecm, out, "--action", "нет"}, 2}, {{ecm}, 2},
      {{t.path("none.ecm"), out}, 1},
  };
  for (const Case& c : bad) EXPECT_EQ(run_record(c.args, &text), c.rc) << c.args.back() << "\n" << text;
  EXPECT_FALSE(std::filesystem::exists(t.path("out/x.png")));
  // The successful runs took walk.gif and walk_2.gif, so walk_3.gif would be the next free name if
  // a refused run had still recorded something.
  EXPECT_FALSE(std::filesystem::exists(t.path("out/walk_3.gif")));
}

}  // namespace
}  // namespace tessaro
