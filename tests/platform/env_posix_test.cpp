// The POSIX half of the platform layer: the home folder comes from HOME,
// paths are slash-separated and file names compare with case.
#include <gtest/gtest.h>

#include "platform/env_set.h"
#include "platform/fs.h"
#include "platform/lookup.h"

namespace tessaro {
namespace {

TEST(PosixEnv, HomeDirComesFromHome) {
  {
    ScopedEnv h("HOME", "/home/тест");
    EXPECT_EQ(home_dir(), "/home/тест");
  }
  ScopedEnv h("HOME", std::nullopt);
  EXPECT_EQ(home_dir(), "/");
}

TEST(PosixFs, PathsAreSlashSeparated) {
  EXPECT_FALSE(fs_case_insensitive());
  EXPECT_EQ(exe_dir().front(), '/');
  EXPECT_EQ(join_path("/models", "a.ski"), "/models/a.ski");
  EXPECT_EQ(join_path("/models/", "a.ski"), "/models/a.ski");
}

}  // namespace
}  // namespace tessaro
