// The Windows profile folders of the desktop services: the cache under
// LOCALAPPDATA and the fonts folder under WINDIR, with their fallbacks.
#include <gtest/gtest.h>

#include "platform/desktop_dirs.h"
#include "platform/env_set.h"

namespace tessaro {
namespace {

// Sets the environment for each row and compares the folder that comes back. The override is taken
// as it stands, with nothing appended; otherwise LOCALAPPDATA decides, then the profile folder. An
// empty variable counts the same as an unset one.
TEST(WindowsDirs, CacheUnderLocalAppDataElseTheProfileFolder) {
  struct Case {
    std::optional<std::string> override_dir, local, profile;
    std::string dir;
  } cases[] = {
      {std::nullopt, "C:\\Users\\Иван\\AppData\\Local", "C:\\Users\\x",
       "C:\\Users\\Иван\\AppData\\Local\\tessaro\\cache"},
      {"", "", "C:\\Users\\用户", "C:\\Users\\用户\\AppData\\Local\\tessaro\\cache"},
      {std::nullopt, std::nullopt, "C:\\Users\\用户", "C:\\Users\\用户\\AppData\\Local\\tessaro\\cache"},
      {"D:\\scratch", "C:\\ignored", "C:\\Users\\x", "D:\\scratch"},
  };
  for (const auto& c : cases) {
    // The three settings last for one row, so no row sees the values of another.
    ScopedEnv o("TESSARO_CACHE_DIR", c.override_dir), l("LOCALAPPDATA", c.local), p("USERPROFILE", c.profile);
    EXPECT_EQ(user_cache_dir(), c.dir);
  }
}

TEST(WindowsDirs, FontsFolderUnderWindirElseCWindows) {
  EXPECT_TRUE(fonts_from_windows_folder());
  struct Case {
    std::optional<std::string> windir;
    std::string fonts;
  } cases[] = {
      {"D:\\Win Дир", "D:\\Win Дир\\Fonts"},
      {"D:\\WINNT\\", "D:\\WINNT\\Fonts"},
      {"", "C:\\Windows\\Fonts"},
      {std::nullopt, "C:\\Windows\\Fonts"},
  };
  for (const auto& c : cases) {
    // With nullopt the variable is unset.
    ScopedEnv w("WINDIR", c.windir);
    EXPECT_EQ(windows_fonts_dir(), c.fonts);
  }
}

}  // namespace
}  // namespace tessaro
