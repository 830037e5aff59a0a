// File-system and environment services as both platforms must provide them:
// UTF-8 paths with non-ASCII names, the executable's folder, the error text
// of a missing file, and a case rule that matches the real file system.
#include "platform/fs.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "formats/error.h"
#include "platform/env_set.h"
#include "platform/lookup.h"
#include "support/scratch.h"
#include "support/writer.h"

namespace tessaro {
namespace {

TEST(Env, SetsReadsAndRemovesVariablesWithNonAsciiValues) {
  // The whole test works on one variable, so each case overwrites the one before. The last case
  // holds nullopt, which removes the variable, so none is left behind in the process.
  const char* name = "TESSARO_TEST_ENV_VALUE";
  struct Case {
    std::optional<std::string> value;
  } cases[] = {
      {"plain"},
      {"C:\\Users\\Пользователь\\AppData\\Roaming"},
      {"/home/用户/模型"},
      {std::nullopt},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(set_env(name, c.value));
    EXPECT_EQ(get_env(name), c.value);
  }
  // An environment entry is stored as name=value, so a name containing '=' could not be read back
  // as given. That name and the empty one must be reported with false.
  EXPECT_FALSE(set_env("A=B", "x"));
  EXPECT_FALSE(set_env("", "x"));
}

TEST(Env, ScopedEnvRestoresTheEarlierValueOrItsAbsence) {
  const char* name = "TESSARO_TEST_ENV_SCOPED";
  // Start from a known absence: a value inherited from the shell would make the first half test
  // restoring a value instead of restoring nothing.
  set_env(name, std::nullopt);
  {
    // The restore happens in the destructor, so the inner braces matter: the check after them must
    // run once the guard is gone.
    ScopedEnv e(name, "inner");
    EXPECT_EQ(get_env(name), "inner");
  }
  EXPECT_EQ(get_env(name), std::nullopt);
  set_env(name, "outer");
  {
    // The opposite direction: nullopt hides an existing value for the length of the scope, and
    // "outer" has to come back afterwards.
    ScopedEnv e(name, std::nullopt);
    EXPECT_EQ(get_env(name), std::nullopt);
  }
  EXPECT_EQ(get_env(name), "outer");
  // The environment belongs to the whole process, so the variable is removed before other tests
  // run.
  set_env(name, std::nullopt);
}

TEST(Fs, ExeDirIsTheAbsoluteFolderOfTheRunningTestBinary) {
  std::string dir = exe_dir();
  EXPECT_TRUE(fs_path(dir).is_absolute()) << dir;
  ASSERT_TRUE(is_dir(dir)) << dir;
  bool found = false;
  DirCache cache;
  // Comparing stems accepts the binary with or without an extension, and is_file rules out a
  // folder of that name. The test depends on the executable's name: renaming the test target means
  // changing the string here.
  for (const std::string& n : cache.list(dir))
    if (stem(n) == "platform_tests" && is_file(join_path(dir, n))) found = true;
  EXPECT_TRUE(found) << "no platform_tests executable in " << dir;
}

TEST(Fs, NonAsciiNamesReadListAndLookUpAsUtf8) {
  testing::TempTree scratch("fs_unicode");
  std::string dir = join_path(scratch.root(), "Модели 模型");
  std::string name = "Тело_身体.ski";
  // The explicit length keeps the zero byte: 5 letters, the zero and 0xFF make 7 bytes. Without it
  // the string would end after "bytes" and the test would no longer cover binary content.
  testing::write_file(join_path(dir, name), std::string("bytes\0\xFF", 7));
  EXPECT_EQ(read_file(join_path(dir, name)), std::string("bytes\0\xFF", 7));
  DirCache cache;
  ASSERT_EQ(cache.list(dir).size(), 1u);
  EXPECT_EQ(cache.list(dir)[0], name);
  EXPECT_EQ(find_in_dir(dir, name, &cache), join_path(dir, name));
  // Converting to the native path type and back must give the same UTF-8 name.
  EXPECT_EQ(last_component(path_utf8(fs_path(join_path(dir, name)))), name);
}

TEST(Fs, AMissingFileFailsWithTheErrnoText) {
  testing::TempTree scratch("fs_missing");
  std::string path = join_path(scratch.root(), "нет.ski");
  try {
    read_file(path);
    FAIL() << "no error for a missing file";
  } catch (const IoError& e) {
    // The whole text is compared, so both platforms have to produce this errno wording and quote
    // the path just as the caller passed it.
    EXPECT_EQ(std::string(e.what()), "[Errno 2] No such file or directory: '" + path + "'");
  }
}

TEST(Fs, AFolderOrAFileAboveTheCapFailsBeforeAnythingIsRead) {
  testing::TempTree scratch("fs_kinds");
  const std::string dir = join_path(scratch.root(), "x.ecm");
  std::filesystem::create_directories(fs_path(dir));
  const std::string big = join_path(scratch.root(), "big.ski");
  testing::write_file(big, std::string(100, 'x'));
  struct Case {
    std::string path;
    uint64_t cap;
    std::string text;
  } cases[] = {
      {dir, MAX_TEXT_FILE_BYTES, "[Errno 21] Is a directory: '" + dir + "'"},
      {big, 99, "файл слишком велик (100 байт, предел 99): '" + big + "'"},
  };
  for (const Case& c : cases) {
    try {
      read_file(c.path, c.cap);
      ADD_FAILURE() << "no error for " << c.path;
    } catch (const IoError& e) {
      EXPECT_EQ(std::string(e.what()), c.text);
    }
  }
  // The cap is inclusive: the same 100 bytes refused under a cap of 99 are read under a cap of
  // 100.
  EXPECT_EQ(read_file(big, 100), std::string(100, 'x'));
  FileBytes bytes = read_file_bytes(big, 100);
  EXPECT_EQ(std::string(bytes.data.get(), bytes.size), std::string(100, 'x'));
}

// A reader of many files in a row keeps one block while the files fit in it,
// grows it for a larger one, and holds no bytes after a failed read.
TEST(Fs, ReadingIntoABufferKeepsItsBlockWhileTheFilesFit) {
  testing::TempTree scratch("fs_into");
  const std::string a = join_path(scratch.root(), "a.stck"), b = join_path(scratch.root(), "b.stck"),
                    c = join_path(scratch.root(), "c.stck");
  testing::write_file(a, std::string(300, 'a'));
  testing::write_file(b, std::string(20, 'b'));
  testing::write_file(c, std::string(5000, 'c'));
  FileBytes buf;
  read_file_bytes_into(a, 1000, buf);
  EXPECT_EQ(std::string(buf.data.get(), buf.size), std::string(300, 'a'));
  // Kept to compare addresses later; an unchanged address shows that the block was reused and not
  // allocated again.
  const char* block = buf.data.get();
  read_file_bytes_into(b, 1000, buf);
  EXPECT_EQ(std::string(buf.data.get(), buf.size), std::string(20, 'b'));
  EXPECT_EQ(buf.data.get(), block);
  // Capacity stays at the 300 bytes of the first file while size drops to 20, so a caller must go
  // by size, not capacity, to know how much belongs to the current file.
  EXPECT_EQ(buf.capacity, 300u);
  read_file_bytes_into(c, 10000, buf);
  EXPECT_EQ(std::string(buf.data.get(), buf.size), std::string(5000, 'c'));
  // Only a lower bound, which leaves the reader free to allocate more than the file needs.
  EXPECT_GE(buf.capacity, 5000u);
  // The 5000 bytes would fit the block already held; it is the cap of 1000 that refuses them. Size
  // must then be 0, or the bytes of the previous read could be taken for this file's.
  EXPECT_THROW(read_file_bytes_into(c, 1000, buf), IoError);
  EXPECT_EQ(buf.size, 0u);
  EXPECT_THROW(read_file_bytes_into(join_path(scratch.root(), "нет.stck"), 1000, buf), IoError);
  EXPECT_EQ(buf.size, 0u);
}

// The case rule must agree with the file system it runs on: on a file system
// that ignores case a lookup is one existence test and never lists the folder.
TEST(Fs, TheCaseRuleMatchesTheFileSystem) {
  testing::TempTree scratch("fs_case");
  std::string d = scratch.root();
  testing::write_file(join_path(d, "Body.DDS"), "x");
  // Asking for the file under another case probes the real file system, and the answer must equal
  // what fs_case_insensitive() claims.
  EXPECT_EQ(is_file(join_path(d, "body.dds")), fs_case_insensitive());
  DirCache cache;
  std::optional<std::string> hit = find_in_dir(d, "BODY.dds", &cache);
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(read_file(*hit), "x");
  if (fs_case_insensitive()) {
    // Here the result keeps the spelling that was asked for, since the existence test alone
    // answers and the name on disk is never looked up.
    EXPECT_EQ(*hit, join_path(d, "BODY.dds"));
    EXPECT_EQ(cache.listings(), 0u);
  } else {
    // Here the exact name misses, so one listing is made and the result carries the spelling found
    // on disk.
    EXPECT_EQ(*hit, join_path(d, "Body.DDS"));
    EXPECT_EQ(cache.listings(), 1u);
  }
}

}  // namespace
}  // namespace tessaro
