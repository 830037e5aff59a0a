// The POSIX half of the platform layer: the home folder comes from HOME (or the user database),
// paths are slash-separated and file names compare with case.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include "platform/env_set.h"
#include "platform/fs.h"
#include "platform/lookup.h"

namespace tessaro {
namespace {

// Without HOME, or with an empty one, the account's home comes from the
// user database: never the current folder ("") or the root ("/tessaro").
TEST(PosixEnv, HomeDirComesFromHomeElseTheUserDatabase) {
  {
    ScopedEnv h("HOME", "/home/тест");
    EXPECT_EQ(home_dir(), "/home/тест");
  }
  const struct passwd* pw = ::getpwuid(::geteuid());
  ASSERT_TRUE(pw && pw->pw_dir);
  for (const std::optional<std::string>& value :
       {std::optional<std::string>(""), std::optional<std::string>()}) {
    ScopedEnv h("HOME", value);
    EXPECT_EQ(home_dir(), pw->pw_dir);
  }
}

TEST(PosixFs, PathsAreSlashSeparated) {
  EXPECT_FALSE(fs_case_insensitive());
  EXPECT_EQ(exe_dir().front(), '/');
  EXPECT_EQ(join_path("/models", "a.ski"), "/models/a.ski");
  EXPECT_EQ(join_path("/models/", "a.ski"), "/models/a.ski");
}

}  // namespace
}  // namespace tessaro
