// The file writer on both platforms: a replaced file is either the old or the
// new content, never half of one; a created file never replaces anything;
// the temporary file is gone after every outcome and nothing else is removed.
#include "platform/file_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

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

TEST(FileWriter, ReplaceShowsTheOldContentUntilCommitAndTheNewAfter) {
  testing::TempTree tree("writer_replace");
  const std::string path = tree.file("模型/settings.json", "old");
  FileWriter w;
  ASSERT_EQ(w.open(path, WriteMode::replace), "");
  EXPECT_TRUE(w.write("new "));
  EXPECT_TRUE(w.write(std::string(100000, 'x')));
  EXPECT_EQ(read_file(path), "old");
  EXPECT_EQ(names_in(tree.path("模型")).size(), 2u);  // the target and the temporary file
  EXPECT_EQ(w.commit(), "");
  EXPECT_EQ(read_file(path), "new " + std::string(100000, 'x'));
  EXPECT_EQ(names_in(tree.path("模型")), std::set<std::string>{"settings.json"});

  // A new file, and the one-shot form.
  const std::string fresh = tree.path("模型/fresh.bin");
  EXPECT_EQ(replace_file(fresh, std::string("a\0b", 3)), "");
  EXPECT_EQ(read_file(fresh), std::string("a\0b", 3));
  EXPECT_EQ(replace_file(fresh, ""), "");
  EXPECT_EQ(read_file(fresh), "");
}

TEST(FileWriter, AbortAndDestructionLeaveTheTargetAsItWas) {
  testing::TempTree tree("writer_abort");
  const std::string path = tree.file("out.png", "previous export");
  {
    FileWriter w;
    ASSERT_EQ(w.open(path, WriteMode::replace), "");
    w.write("half");
    w.abort();
    EXPECT_FALSE(w.is_open());
    EXPECT_NE(w.commit(), "");  // nothing left to commit
  }
  {
    FileWriter w;
    ASSERT_EQ(w.open(path, WriteMode::replace), "");
    w.write("half");
    FileWriter moved = std::move(w);  // the temporary file moves with it
    EXPECT_TRUE(moved.is_open());
  }
  {
    FileWriter w;
    ASSERT_EQ(w.open(tree.path("new.gif"), WriteMode::create_new), "");
    w.write("half");
  }
  EXPECT_EQ(read_file(path), "previous export");
  EXPECT_EQ(names_in(tree.root()), std::set<std::string>{"out.png"});
}

TEST(FileWriter, ReplaceRefusesAFolderAndTouchesNothing) {
  testing::TempTree tree("writer_folder");
  const std::string dir = tree.dir("out.png");
  tree.file("out.png/inside", "kept");
  const std::string err = replace_file(dir, "x");
  EXPECT_EQ(err.rfind("IsADirectoryError: [Errno ", 0), 0u) << err;
  EXPECT_NE(err.find(": '" + dir + "'"), std::string::npos) << err;
  EXPECT_EQ(read_file(tree.path("out.png/inside")), "kept");
  EXPECT_EQ(names_in(tree.root()), std::set<std::string>{"out.png"});
}

TEST(FileWriter, CreateNeverReplacesAndReportsATakenName) {
  testing::TempTree tree("writer_create");
  const std::string path = tree.path("model_idle.gif");
  bool taken = true;
  EXPECT_EQ(create_file(path, "first", &taken), "");
  EXPECT_FALSE(taken);
  EXPECT_EQ(read_file(path), "first");

  const std::string err = create_file(path, "second", &taken);
  EXPECT_TRUE(taken);
  EXPECT_EQ(err.rfind("FileExistsError: [Errno ", 0), 0u) << err;
  EXPECT_EQ(read_file(path), "first");

  // The name is taken while the file is being written: the finished file is
  // dropped, the other one kept.
  const std::string later = tree.path("model_idle_2.gif");
  FileWriter w;
  ASSERT_EQ(w.open(later, WriteMode::create_new), "");
  EXPECT_NE(w.temp_path().find("model_idle_2.gif.part-"), std::string::npos);
  w.write("mine");
  tree.file("model_idle_2.gif", "theirs");
  EXPECT_NE(w.commit(), "");
  EXPECT_TRUE(w.name_taken());
  EXPECT_EQ(read_file(later), "theirs");

  // A folder under the name counts as taken too.
  tree.dir("model_idle_3.gif");
  EXPECT_NE(create_file(tree.path("model_idle_3.gif"), "x", &taken), "");
  EXPECT_TRUE(taken);
  EXPECT_EQ(names_in(tree.root()),
            (std::set<std::string>{"model_idle.gif", "model_idle_2.gif", "model_idle_3.gif"}));
}

TEST(FileWriter, CommitAsTriesTheNextNameWithoutLosingTheFile) {
  testing::TempTree tree("writer_commit_as");
  FileWriter w;
  ASSERT_EQ(w.open(tree.path("m.gif"), WriteMode::create_new), "");
  EXPECT_NE(w.temp_path().find("m.gif.part-"), std::string::npos);
  w.write("mine");
  tree.file("m.gif", "theirs");
  EXPECT_EQ(w.commit_as(tree.path("m.gif")).rfind("FileExistsError: [Errno ", 0), 0u);
  EXPECT_TRUE(w.name_taken());
  EXPECT_EQ(w.error(), "");
  EXPECT_EQ(names_in(tree.root()).size(), 2u);  // theirs and our waiting part file
  EXPECT_EQ(w.commit_as(tree.path("m_2.gif")), "");
  EXPECT_FALSE(w.name_taken());
  EXPECT_EQ(read_file(tree.path("m.gif")), "theirs");
  EXPECT_EQ(read_file(tree.path("m_2.gif")), "mine");
  EXPECT_EQ(names_in(tree.root()), (std::set<std::string>{"m.gif", "m_2.gif"}));

  {  // given up after a taken name: the part file goes with the writer
    FileWriter v;
    ASSERT_EQ(v.open(tree.path("m.gif"), WriteMode::create_new), "");
    v.write("x");
    EXPECT_NE(v.commit_as(tree.path("m_2.gif")), "");
    EXPECT_TRUE(v.name_taken());
  }
  EXPECT_EQ(names_in(tree.root()), (std::set<std::string>{"m.gif", "m_2.gif"}));

  FileWriter r;  // not for the replace mode
  ASSERT_EQ(r.open(tree.path("s.json"), WriteMode::replace), "");
  EXPECT_NE(r.commit_as(tree.path("t.json")), "");
  EXPECT_EQ(names_in(tree.root()), (std::set<std::string>{"m.gif", "m_2.gif"}));
}

TEST(FileWriter, AMissingFolderIsAnErrorWithTheCallersPath) {
  testing::TempTree tree("writer_missing");
  const std::string path = tree.path("no/such/folder/x.json");
  for (WriteMode mode : {WriteMode::replace, WriteMode::create_new}) {
    FileWriter w;
    const std::string err = w.open(path, mode);
    EXPECT_EQ(err.rfind("FileNotFoundError: [Errno ", 0), 0u) << err;
    EXPECT_NE(err.find("'" + path + "'"), std::string::npos) << err;
    EXPECT_FALSE(w.write("x"));
    EXPECT_EQ(w.commit(), err);
  }
}

}  // namespace
}  // namespace tessaro
