// The interface font on Windows: candidates from the program's own fonts
// folder and then the Windows fonts folder named by WINDIR, found by a plain
// existence test whatever the case of the names on disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "platform/env_set.h"
#include "platform/fs.h"
#include "platform/lookup.h"
#include "support/writer.h"
#include "ui/fonts.h"

namespace tessaro {
namespace {

namespace fs = std::filesystem;

TEST(WindowsFonts, CandidatesComeFromTheOwnFolderThenWindirFonts) {
  ScopedEnv w("WINDIR", "D:\\Окна");
  const std::string own = join_path(exe_dir(), "fonts");
  EXPECT_EQ(own_fonts_dir(), own);
  const std::vector<FontCandidate> want = {
      {own + "\\NotoSansCJKsc-Regular.otf", 0}, {own + "\\msyh.ttc", 0},
      {"D:\\Окна\\Fonts\\msyh.ttc", 0},         {"D:\\Окна\\Fonts\\msyhl.ttc", 0},
      {"D:\\Окна\\Fonts\\simhei.ttf", 0},       {"D:\\Окна\\Fonts\\simsun.ttc", 0},
      {"D:\\Окна\\Fonts\\msjh.ttc", 0},         {"D:\\Окна\\Fonts\\NotoSansCJK-Regular.ttc", 2},
  };
  EXPECT_EQ(font_candidates(), want);
  ScopedEnv none("WINDIR", std::nullopt);
  EXPECT_EQ(font_candidates()[2].path, "C:\\Windows\\Fonts\\msyh.ttc");
}

TEST(WindowsFonts, FindsTheFirstFontInAScratchWindowsFolder) {
  for (size_t i = 0; i < 2; ++i)
    if (is_file(font_candidates()[i].path)) GTEST_SKIP() << "a font is shipped beside the tests";
  std::random_device rd;
  const std::string windir =
      join_path(path_utf8(fs::temp_directory_path()), "tessaro_windir_" + std::to_string(rd() % 1000000));
  const std::string fonts = join_path(windir, "Fonts");
  ScopedEnv w("WINDIR", windir);
  EXPECT_EQ(find_font(), std::nullopt);
  testing::write_file(join_path(fonts, "simsun.ttc"), "x");
  EXPECT_EQ(find_font(), (FontCandidate{join_path(fonts, "simsun.ttc"), 0}));
  // Upper case on disk: found under the candidate's own spelling.
  testing::write_file(join_path(fonts, "MSYHL.TTC"), "x");
  EXPECT_EQ(find_font(), (FontCandidate{join_path(fonts, "msyhl.ttc"), 0}));
  std::error_code ec;
  fs::remove_all(fs_path(windir), ec);
}

}  // namespace
}  // namespace tessaro
