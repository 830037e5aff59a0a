/*
 * Runs texture conversion through its command-line function on temporary files and judges it by
 * exit code, printed lines and the files left behind. The bulk cases encode generated images as
 * DDS or TGA, convert them, then decode the PNGs and compare pixels, so a run passes through the
 * whole chain from writer to reader. Refused argument lists are checked for leaving the disk as it
 * was. The remaining tests call the PNG encoder, the progress display and the job-count parser
 * directly.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/cli/cli.h"
#include "app/cli/png_io.h"
#include "app/cli/progress.h"
#include "formats/texture.h"
#include "platform/fs.h"
#include "platform/lookup.h"
#include "support/scratch.h"
#include "support/texture_writer.h"
#include "support/tool_run.h"

namespace tessaro {
namespace {

using testing::run_cli;
using testing::TempTree;
using testing::ToolRun;

ToolRun run_texture(const std::vector<std::string>& args) { return run_cli(cli_texture, args); }

// Counts matching lines, not matches: a line that holds the needle twice adds one. This suits the
// report, where one line stands for one input.
size_t count_lines(const std::string& s, const std::string& needle) {
  size_t n = 0;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);)
    if (l.find(needle) != std::string::npos) ++n;
  return n;
}

// Several layouts at once on several threads: every output decodes to the
// pixels of its input, names mirror the inputs', a broken input fails
// alone, and the run reports the failure.
TEST(CliTextureBulk, ConvertsEveryInputIntoTheFolder) {
  TempTree t("cli_texture_bulk");
  std::vector<std::string> ins;
  std::vector<Image> want;
  for (int i = 0; i < 9; ++i) {
    // Widths run from 8 to 40 and heights cycle through 4, 8 and 12, all multiples of 4, so DXT's
    // 4x4 blocks need no padding. For i = 5 the image is 28x12. The changing last argument and
    // sizes help to expose results swapped between threads.
    const Image src = testing::pattern_image(8 + 4 * i, 4 + 4 * (i % 3), true, uint32_t(i + 1));
    const std::string name = "sub/t" + std::to_string(i);
    if (i % 3 == 0) {
      const std::string blocks = testing::encode_dxt_blocks(src, 3);
      ins.push_back(t.file(name + ".dds", testing::dds_dxt_blocks(src.width, src.height, 3, blocks)));
      // DXT compression loses detail, so the expected pixels are those decoded from the file just
      // written, not the source pattern. The other two layouts are lossless and are compared with
      // the source itself.
      want.push_back(decode_texture(read_file(ins.back())));
    } else if (i % 3 == 1) {
      ins.push_back(t.file(name + ".tga", testing::tga(src, 4, true)));
      want.push_back(src);
    } else {
      // The upper-case extension checks that input names are matched without regard to case.
      ins.push_back(t.file(name + ".DDS", testing::dds_packed(src, testing::DdsLayout::A8R8G8B8)));
      want.push_back(src);
    }
  }
  // The text has the DDS signature but is far too short for a header, so decoding must fail for
  // this input while the nine before it succeed.
  ins.push_back(t.file("bad.dds", "DDS xx"));
  std::vector<std::string> args = ins;
  const std::string out = t.path("out/png");
  args.insert(args.end(), {"--out", out, "--jobs", "3"});
  const ToolRun r = run_texture(args);
  EXPECT_EQ(r.rc, 1) << r.out;
  EXPECT_EQ(count_lines(r.out, " -> "), 9u) << r.out;
  EXPECT_EQ(count_lines(r.out, "не декодировано"), 1u) << r.out;
  for (int i = 0; i < 9; ++i) {
    // The output name is built from the file name alone: "sub/t4.tga" becomes "t4.png" directly in
    // the output folder.
    const std::string png = join_path(out, "t" + std::to_string(i) + ".png");
    ASSERT_TRUE(is_file(png)) << png;
    const Image back = decode_texture(read_file(png));
    EXPECT_EQ(back.width, want[size_t(i)].width);
    EXPECT_EQ(back.rgba, want[size_t(i)].rgba) << png;
  }
  EXPECT_FALSE(is_file(join_path(out, "bad.png")));

  // With the broken input gone, the same folder is used again. PNGs left by the first run must not
  // cause a failure, and --jobs may be omitted.
  ins.pop_back();
  args = ins;
  args.insert(args.end(), {"--out", out});
  EXPECT_EQ(run_texture(args).rc, 0);
}

TEST(CliTextureBulk, RefusesSlipsBeforeWritingAnything) {
  TempTree t("cli_texture_args");
  const Image src = testing::pattern_image(4, 4);
  const std::string a = t.file("a/x.tga", testing::tga(src, 4, true));
  const std::string b = t.file("b/x.dds", testing::dds_packed(src, testing::DdsLayout::A8R8G8B8));
  // This stands for a file that the user names by mistake as the output. Its bytes are compared
  // after all the cases, so an overwrite by any of them is noticed.
  const std::string engine = t.file("model.dds", "engine bytes");
  struct Case {
    std::vector<std::string> args;
    int rc;
  };
  const std::vector<Case> cases = {
      {{a, engine}, 2},                                  // OUT not a .png: the engine file stays
      {{a, t.path("x.PNG.bak")}, 2},                     //
      {{a, b, "--out", t.path("o")}, 2},                 // both would write o/x.png
      {{a, "--out", t.path("o"), "--jobs", "0"}, 2},     //
      {{a, "--out", t.path("o"), "--jobs", "many"}, 2},  //
      {{a, "--out"}, 2},                                 //
      {{"--out", t.path("o")}, 2},                       //
      {{a, "--out", t.path("o"), "--level", "1"}, 2},    // unknown option
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& s : c.args) line += s + " ";
    EXPECT_EQ(run_texture(c.args).rc, c.rc) << line;
  }
  EXPECT_EQ(read_file(engine), "engine bytes");
  // Several refused cases name this folder, so arguments have to be checked before the output
  // folder is created.
  EXPECT_FALSE(is_dir(t.path("o")));
  // The single form still takes an upper-case extension.
  EXPECT_EQ(run_texture({a, t.path("A.PNG")}).rc, 0);
}

// The fast level keeps the pixels and the files within a tenth of the
// default level's size on a texture like a client's (DXT3).
TEST(PngLevel, FastLevelStaysCloseInSize) {
  const Image src = testing::pattern_image(256, 256, true, 7);
  // The pattern goes through DXT3 first so that both levels compress pixels with block artefacts,
  // which affect the PNG size.
  const Image img = decode_texture(testing::dds_dxt_blocks(256, 256, 3, testing::encode_dxt_blocks(src, 3)));
  std::string slow, fast;
  ASSERT_EQ(encode_png_rgba(slow, img.width, img.height, img.rgba.data(), {}, kPngLevelDefault), "");
  ASSERT_EQ(encode_png_rgba(fast, img.width, img.height, img.rgba.data(), {}, kPngLevelFast), "");
  EXPECT_EQ(decode_texture(fast).rgba, img.rgba);
  EXPECT_LE(double(fast.size()), 1.10 * double(slow.size())) << fast.size() << " vs " << slow.size();
  // Zlib levels end at 9, so 10 must come back as an error text instead of being passed on.
  EXPECT_NE(encode_png_rgba(fast, 2, 2, img.rgba.data(), {}, 10), "");
}

TEST(Progress, BarAndPlainLines) {
  // With nothing done there is no rate to divide by, so the time left is dashes. In the next case
  // 50 items in 10 s give 5.0/s, and the remaining 150 take 30 s; a quarter of 10 cells is 2.5,
  // drawn as 2. A finished bar drops the time left, and a total of zero is drawn full.
  EXPECT_EQ(Progress::bar_text(0, 200, 0.0, 10), "[..........] 0/200  0.0/s  --:-- left");
  EXPECT_EQ(Progress::bar_text(50, 200, 10.0, 10), "[##........] 50/200  5.0/s  0:30 left");
  EXPECT_EQ(Progress::bar_text(200, 200, 100.0, 10), "[##########] 200/200  2.0/s");
  EXPECT_EQ(Progress::bar_text(0, 0, 0.0, 4), "[####] 0/0  0.0/s");

  TempTree t("progress");
  const std::string log = t.path("log.txt");
  std::FILE* f = std::fopen(log.c_str(), "w+b");
  ASSERT_NE(f, nullptr);
  {
    // The inner scope destroys the progress object before its stream is closed. In this mode the
    // log receives the item texts as plain lines, with no bar or control characters between them.
    Progress p(2, f, false);
    p.item_done("one", false);
    p.item_done("two", true);
    p.finish();
    EXPECT_EQ(p.done(), 2u);
  }
  std::fclose(f);
  EXPECT_EQ(read_file(log), "one\ntwo\n");

  // Valid counts are 1 to 256, which leaves 0 free to signal a refusal. The whole string must be a
  // number, so "4x" is refused rather than read as 4.
  EXPECT_EQ(parse_jobs("4"), 4);
  EXPECT_EQ(parse_jobs("256"), 256);
  for (const char* bad : {"", "0", "257", "-1", "4x", "1000"}) EXPECT_EQ(parse_jobs(bad), 0) << bad;
}

}  // namespace
}  // namespace tessaro
