// The POSIX half of the file writer: special files and links as targets, a
// write that fails half way, and the leftovers of an earlier run. The tests
// run as root in CI, so device nodes are only ever reached through a link in
// a scratch folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "platform/file_writer.h"
#include "platform/fs.h"
#include "support/scene_writer.h"

namespace tessaro {
namespace {

namespace fs = std::filesystem;

std::set<std::string> names_in(const std::string& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(fs_path(dir))) out.insert(path_utf8(e.path().filename()));
  return out;
}

TEST(FileWriterPosix, ReplaceRefusesDevicesAndFifosAndRemovesNothing) {
  testing::TempTree tree("writer_special");
  const std::string full = tree.path("full.png");
  const std::string null = tree.path("null.png");
  const std::string fifo = tree.path("fifo.png");
  ASSERT_EQ(::symlink("/dev/full", full.c_str()), 0);
  ASSERT_EQ(::symlink("/dev/null", null.c_str()), 0);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& p : {full, null, fifo}) {
    EXPECT_EQ(replace_file(p, "x"), "не обычный файл: '" + p + "'");
  }
  struct stat st {};
  ASSERT_EQ(::stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  ASSERT_EQ(::lstat(full.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(names_in(tree.root()), (std::set<std::string>{"full.png", "null.png", "fifo.png"}));
}

TEST(FileWriterPosix, ReplaceWritesThroughALinkAndKeepsTheModeBits) {
  testing::TempTree tree("writer_link");
  const std::string real = tree.file("real/settings.json", "old");
  ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
  const std::string link = tree.path("settings.json");
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  EXPECT_EQ(replace_file(link, "new"), "");
  EXPECT_EQ(read_file(real), "new");
  struct stat st {};
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // No write bit at all: refused even for root.
  ASSERT_EQ(::chmod(real.c_str(), 0444), 0);
  const std::string err = replace_file(link, "newer");
  EXPECT_EQ(err.rfind("PermissionError: [Errno 13]", 0), 0u) << err;
  EXPECT_EQ(read_file(real), "new");

  // A link whose target is missing names nothing to write through.
  const std::string dangling = tree.path("dangling.json");
  ASSERT_EQ(::symlink(tree.path("gone/x.json").c_str(), dangling.c_str()), 0);
  EXPECT_NE(replace_file(dangling, "x"), "");
  ASSERT_EQ(::lstat(dangling.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));

  // create_new treats any existing name, a link included, as taken.
  bool taken = false;
  EXPECT_NE(create_file(link, "x", &taken), "");
  EXPECT_TRUE(taken);
  EXPECT_EQ(read_file(real), "new");
}

// A write that fails part way (here the file size limit, as a full disk
// would) keeps the previous file whole and leaves no temporary file.
TEST(FileWriterPosix, AFailedWriteKeepsTheOldFileAndRemovesTheTemporaryOne) {
  testing::TempTree tree("writer_efbig");
  const std::string path = tree.file("out.png", "previous export");
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string replace_err, create_err;
  bool taken = true;
  {
    FileWriter w;
    if (w.open(path, WriteMode::replace).empty()) {
      w.write(std::string(3000, 'a'));
      w.write(std::string(3000, 'b'));
      replace_err = w.commit();
    }
  }
  create_err = create_file(tree.path("new.gif"), std::string(10000, 'c'), &taken);
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(replace_err.rfind("OSError: [Errno 27] File too large: '" + path + "'", 0), 0u) << replace_err;
  EXPECT_NE(create_err, "");
  EXPECT_FALSE(taken);
  EXPECT_EQ(read_file(path), "previous export");
  EXPECT_EQ(names_in(tree.root()), std::set<std::string>{"out.png"});
}

// Temporary names left by an earlier run with the same process id are
// neither reused nor removed.
TEST(FileWriterPosix, LeftoversOfAnEarlierRunAreSteppedAround) {
  testing::TempTree tree("writer_leftover");
  const std::string pid = std::to_string(::getpid());
  const std::string stale_tmp = tree.file("s.json." + pid + ".tmp", "stale tmp");
  const std::string stale_part = tree.file("r.gif.part-" + pid, "stale part");
  EXPECT_EQ(replace_file(tree.path("s.json"), "s"), "");
  EXPECT_EQ(create_file(tree.path("r.gif"), "r"), "");
  EXPECT_EQ(read_file(tree.path("s.json")), "s");
  EXPECT_EQ(read_file(tree.path("r.gif")), "r");
  EXPECT_EQ(read_file(stale_tmp), "stale tmp");
  EXPECT_EQ(read_file(stale_part), "stale part");
  EXPECT_EQ(names_in(tree.root()).size(), 4u);
}

}  // namespace
}  // namespace tessaro
