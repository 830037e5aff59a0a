// On POSIX a private file is the owner's alone whatever the umask, and the
// random source gives fresh bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/process.h"
#include "support/scratch.h"
#include "support/writer.h"

namespace tessaro {
namespace {

TEST(PosixProcess, PrivateFilesAreTheOwnersAloneAndRandomBytesDiffer) {
  const std::string dir = testing::scratch_dir("private");
  const std::string path = dir + "/instance.lock";
  testing::write_file(path, "old");
  ::chmod(path.c_str(), 0644);
  const mode_t old_mask = ::umask(0);
  EXPECT_EQ(write_private_file(path, "1 2 3"), "");
  ::umask(old_mask);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 5);
  EXPECT_EQ(write_private_file(dir + "/missing/x.lock", "1").rfind("FileNotFoundError(2, ", 0), 0u);

  const auto a = system_random(16), b = system_random(16);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 16u);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(process_id(), uint64_t(::getpid()));
}

}  // namespace
}  // namespace tessaro
