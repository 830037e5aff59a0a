// The Windows half of the platform layer: the profile folders come from the
// Windows variables, paths use drive letters and backslashes, and file names
// compare without regard to case.
#include <gtest/gtest.h>

#include "platform/env_set.h"
#include "platform/fs.h"
#include "platform/lookup.h"

namespace tessaro {
namespace {

bool has_drive(const std::string& p) {
  return p.size() >= 3 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':' &&
         (p[2] == '\\' || p[2] == '/');
}

TEST(WindowsEnv, HomeDirComesFromUserProfileThenHomeDriveAndPath) {
  struct Case {
    std::optional<std::string> profile, drive, path;
    std::string home;
  } cases[] = {
      {"C:\\Users\\Тест", "D:", "\\ignored", "C:\\Users\\Тест"},
      {std::nullopt, "D:", "\\Users\\用户", "D:\\Users\\用户"},
      {"", "D:", "\\Users\\用户", "D:\\Users\\用户"},
  };
  for (const auto& c : cases) {
    ScopedEnv p("USERPROFILE", c.profile), d("HOMEDRIVE", c.drive), h("HOMEPATH", c.path);
    EXPECT_EQ(home_dir(), c.home);
  }
  // No profile variables at all: the account's profile folder from the
  // system, not a bare drive.
  ScopedEnv p("USERPROFILE", std::nullopt), d("HOMEDRIVE", std::nullopt), h("HOMEPATH", "\\Users\\x");
  EXPECT_TRUE(has_drive(home_dir())) << home_dir();
  EXPECT_NE(home_dir(), "C:\\");
}

TEST(WindowsEnv, VariableNamesIgnoreCase) {
  ScopedEnv e("TESSARO_TEST_MIXED", "value");
  EXPECT_EQ(get_env("tessaro_test_mixed"), "value");
}

TEST(WindowsFs, PathsUseDriveLettersAndBackslashes) {
  EXPECT_TRUE(fs_case_insensitive());
  EXPECT_TRUE(has_drive(exe_dir())) << exe_dir();
  EXPECT_EQ(join_path("C:\\models", "a.ski"), "C:\\models\\a.ski");
  EXPECT_EQ(join_path("C:\\models\\", "a.ski"), "C:\\models\\a.ski");
  EXPECT_EQ(join_path("C:/models/", "a.ski"), "C:/models/a.ski");
}

}  // namespace
}  // namespace tessaro
