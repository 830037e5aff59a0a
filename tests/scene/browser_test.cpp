/*
 * Builds small folder trees on disk and checks how the model files in them become a list to step
 * through. One listing takes the files of a single folder and keeps one entry per stem; another
 * takes the folders beside the opened model's own and keeps one entry for each that holds a model.
 * The browser keeps such a list with a cursor: set_current fills it and places the cursor, and
 * next, prev, select and filtered then work on what it left. Results are mostly compared as name
 * plus extension, or as positions in the list.
 */
#include "scene/browser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "platform/fs.h"
#include "platform/lookup.h"
#include "support/scene_writer.h"

namespace tessaro {
namespace {

using testing::TempTree;

// The extension carries its dot and is in lower case, so a file x.SKI reads here as "x.ski".
std::vector<std::string> names(const std::vector<ModelEntry>& entries) {
  std::vector<std::string> out;
  for (const ModelEntry& e : entries) out.push_back(e.name + e.ext);
  return out;
}

TEST(FolderModels, OneEntryPerStemWithThePreferredKind) {
  struct Case {
    std::vector<std::string> files;
    std::vector<std::string> want;  // name + ext, in list order
  };
  // Where stems are equal, .ecm wins over .smd and .smd over .ski; the order of the list goes by
  // name, not by kind.
  std::vector<Case> cases = {
      {{"x.ski", "x.smd", "x.ecm"}, {"x.ecm"}},
      {{"x.ski", "x.smd"}, {"x.smd"}},
      {{"x.SKI"}, {"x.ski"}},
      {{"b.ski", "A.ecm", "c.smd", "readme.txt", "a.bon", "noext"}, {"A.ecm", "b.ski", "c.smd"}},
      {{"Тело.ski", "арка.ecm"}, {"арка.ecm", "Тело.ski"}},  // Cyrillic ordered without regard to case
      {{}, {}},
  };
  for (const Case& c : cases) {
    TempTree t("browser");
    for (const std::string& f : c.files) t.file("m/" + f);
    // The case with no files would otherwise test a missing folder instead of an empty one.
    t.dir("m");
    EXPECT_EQ(names(list_folder_models(t.path("m"))), c.want) << ::testing::PrintToString(c.files);
  }
}

TEST(FolderModels, PathsKeepTheFileNameAsFoundAndFoldersAreNoFiles) {
  TempTree t("browser");
  t.file("m/x.SKI");
  t.dir("m/folder.ecm");  // a folder with an entry extension is not a model
  auto models = list_folder_models(t.path("m"));
  ASSERT_EQ(models.size(), 1u);
  // Only the extension field is lowered. The path keeps the spelling on disk, since a lowered one
  // would not open on a case-sensitive file system.
  EXPECT_EQ(models[0].path, join_path(t.path("m"), "x.SKI"));
  EXPECT_EQ(models[0].ext, ".ski");
  EXPECT_TRUE(is_file(models[0].path));

  EXPECT_TRUE(list_folder_models("").empty());
  EXPECT_TRUE(list_folder_models(t.path("missing")).empty());
  EXPECT_TRUE(list_folder_models(t.path("m/x.SKI")).empty());  // a file is no folder
}

TEST(FolderModels, StemsThatDifferInCaseAreTwoModelsAndTiesKeepListingOrder) {
  if (fs_case_insensitive()) GTEST_SKIP() << "one file on this file system";
  TempTree t("browser");
  t.file("m/Hero.ski");
  t.file("m/hero.ecm");
  auto models = list_folder_models(t.path("m"));
  ASSERT_EQ(models.size(), 2u);
  // Equal folded names: the order is the listing's, which we read back here.
  std::vector<std::string> listed;
  for (auto& d : std::filesystem::directory_iterator(fs_path(t.path("m"))))
    listed.push_back(stem(path_utf8(d.path().filename())));
  EXPECT_EQ(models[0].name, listed[0]);
  EXPECT_EQ(models[1].name, listed[1]);
}

TEST(FolderEntry, PrefersTheModelNamedLikeTheFolder) {
  TempTree t("browser");
  t.file("Sword/aaa.ski");
  t.file("Sword/sword.smd");
  t.file("Other/zeta.ski");
  t.file("Other/beta.ecm");
  t.dir("Empty");
  t.file("Junk/notes.txt");
  struct Case {
    std::string dir;
    std::string want;  // name + ext, "" for none
  };
  // In Sword the file named like the folder wins over aaa.ski, though it sorts later and differs
  // in case. Other has no such file, so the first of its list is taken. A trailing slash must not
  // hide the folder's name.
  for (const Case& c : std::vector<Case>{{"Sword", "sword.smd"},
                                         {"Sword/", "sword.smd"},
                                         {"Other", "beta.ecm"},
                                         {"Empty", ""},
                                         {"Junk", ""},
                                         {"Nowhere", ""}}) {
    auto e = first_entry_in_dir(t.path(c.dir));
    EXPECT_EQ(e ? e->name + e->ext : "", c.want) << c.dir;
  }
}

TEST(SiblingModels, OneEntryPerSiblingFolderOrderedWithoutRegardToCase) {
  TempTree t("browser");
  t.file("models/b/b.ecm");
  t.file("models/A/A.ski");
  t.file("models/c/c.smd");
  t.file("models/c/c.ski");
  t.dir("models/empty");
  t.file("models/junk/readme.txt");
  t.file("models/loose.ski");  // files of the scope itself are not models of it
  auto s = list_sibling_models(t.path("models/b/b.ecm"));
  EXPECT_EQ(names(s.entries), (std::vector<std::string>{"A.ski", "b.ecm", "c.smd"}));
  EXPECT_EQ(s.index, 1);
  EXPECT_FALSE(s.flat);
  EXPECT_EQ(s.entries[2].path, join_path(join_path(t.path("models"), "c"), "c.smd"));

  // Opened through a file that is not its folder's entry: the cursor stands on
  // the folder's entry.
  t.file("models/A/z_other.ecm");
  // A.ski stays the entry of folder A although .ecm is the preferred kind, because its stem
  // matches the folder's name.
  s = list_sibling_models(t.path("models/A/z_other.ecm"));
  EXPECT_EQ(names(s.entries), (std::vector<std::string>{"A.ski", "b.ecm", "c.smd"}));
  EXPECT_EQ(s.index, 0);

  // A relative path is made absolute first.
  std::error_code ec;
  auto cwd = std::filesystem::current_path();
  // The working directory belongs to the whole process, so it is put back before the check; the
  // error code keeps a failed return from throwing.
  std::filesystem::current_path(fs_path(t.path("models/c")));
  s = list_sibling_models("c.ski");
  std::filesystem::current_path(cwd, ec);
  EXPECT_EQ(s.index, 2);
}

TEST(SiblingModels, FallsBackToTheModelFolderWhenTheScopeCannotBeListed) {
  TempTree t("browser");
  t.file("scope/m/a.ski");
  t.file("scope/m/b.ecm");
  t.file("scope/m/c.smd");
  namespace fs = std::filesystem;
  fs::path scope = fs_path(t.path("scope"));
  // Execute without read lets paths below the scope be opened while the scope itself cannot be
  // listed, which is the state that forces the fallback.
  fs::permissions(scope, fs::perms::owner_exec, fs::perm_options::replace);
  std::error_code ec;
  // Some users, root among them, can list the folder regardless of its mode, so the listing is
  // tried. The scope holds m, so an iterator equal to the end means an error, not an empty folder.
  bool listable = fs::directory_iterator(scope, ec) != fs::directory_iterator() && !ec;
  if (listable) {
    // Rights come back before the test is left on either way out, as removing the tree later means
    // listing this folder.
    fs::permissions(scope, fs::perms::owner_all, fs::perm_options::replace);
    GTEST_SKIP() << "permissions do not stop this user from listing folders";
  }
  auto s = list_sibling_models(t.path("scope/m/b.ecm"));
  FolderBrowser br;
  br.set_current(t.path("scope/m/a.ski"));
  // The step goes from a.ski at 0 to b.ecm at 1. No file is named like folder m, so a lookup by
  // folder entry would give a.ski and throw the cursor back to 0.
  int after_step = br.set_current(br.next()->path);
  fs::permissions(scope, fs::perms::owner_all, fs::perm_options::replace);

  EXPECT_TRUE(s.flat);
  EXPECT_EQ(names(s.entries), (std::vector<std::string>{"a.ski", "b.ecm", "c.smd"}));
  EXPECT_EQ(s.index, 1);  // matched by the file's stem
  // Re-syncing inside a flat list keeps to the file opened, not the folder's first.
  EXPECT_EQ(after_step, 1);
}

TEST(FolderBrowser, RescansOnlyForANewScope) {
  TempTree t("browser");
  for (const char* m : {"a", "b", "c"}) t.file(std::string("one/") + m + "/" + m + ".ecm");
  t.file("two/x/x.ski");
  t.file("two/y/y.ski");
  FolderBrowser br;
  EXPECT_EQ(br.count(), 0);
  EXPECT_FALSE(br.current());
  EXPECT_FALSE(br.next());

  EXPECT_EQ(br.set_current(t.path("one/b/b.ecm")), 1);
  EXPECT_EQ(br.scope_dir(), absolute_path(t.path("one")));
  EXPECT_EQ(br.rescans(), 1);

  // A new folder appears only after a rescan, so same-scope moves keep the list.
  t.file("one/d/d.ecm");
  EXPECT_EQ(br.set_current(t.path("one/c/c.ecm")), 2);
  // The path is normalised before its scope is compared; the detour through ".." still leads to
  // the same tree and costs no rescan.
  EXPECT_EQ(br.set_current(t.path("one/a/../a/a.ecm")), 0);
  EXPECT_EQ(br.count(), 3);
  EXPECT_EQ(br.rescans(), 1);
  // A model whose folder is not listed leaves the cursor.
  EXPECT_EQ(br.set_current(t.path("one/d/d.ecm")), 0);

  EXPECT_EQ(br.set_current(t.path("two/y/y.ski")), 1);  // another tree: rebuilt
  EXPECT_EQ(names(br.entries()), (std::vector<std::string>{"x.ski", "y.ski"}));
  EXPECT_EQ(br.rescans(), 2);
}

TEST(FolderBrowser, SteppingWrapsAndSelectChecksBounds) {
  TempTree t("browser");
  for (const char* m : {"a", "b", "c", "d"}) t.file(std::string("s/") + m + "/" + m + ".ski");
  FolderBrowser br;
  br.set_current(t.path("s/d/d.ski"));
  ASSERT_EQ(br.index(), 3);
  EXPECT_EQ(br.next()->name, "a");  // last -> first
  EXPECT_EQ(br.prev()->name, "d");  // first -> last
  EXPECT_EQ(br.prev()->name, "c");
  EXPECT_EQ(br.current()->name, "c");

  // Both values lie just outside the valid range 0 to 3; a refused select leaves the cursor on c.
  for (int bad : {-1, 4}) {
    EXPECT_FALSE(br.select(bad));
    EXPECT_EQ(br.index(), 2);
  }
  EXPECT_EQ(br.select(0)->name, "a");
  EXPECT_EQ(br.index(), 0);

  // Without a current entry the base is the first entry.
  t.file("s/x/readme.txt");
  // Folder x holds no model and so has no entry, which leaves the index at -1. Stepping then
  // counts from 0: next gives 1, which is b, and prev wraps round to 3, which is d.
  FolderBrowser lost;
  lost.set_current(t.path("s/x/readme.txt"));
  ASSERT_EQ(lost.index(), -1);
  EXPECT_FALSE(lost.current());
  EXPECT_EQ(lost.next()->name, "b");
  // A fresh browser is needed, as the step above has already given the first one a current entry.
  FolderBrowser lost2;
  lost2.set_current(t.path("s/x/readme.txt"));
  EXPECT_EQ(lost2.prev()->name, "d");
}

TEST(FolderBrowser, SearchIsTrimmedAndIgnoresCase) {
  TempTree t("browser");
  for (const char* m : {"Dragon_Red", "dragon_blue", "Wolf", "Дракон"})
    t.file(std::string("s/") + m + "/" + m + ".ecm");
  FolderBrowser br;
  br.set_current(t.path("s/Wolf/Wolf.ecm"));
  // Each hit carries its position in the full list, not in the filtered one: the single match for
  // the Cyrillic text is reported as 3.
  auto idx = [](const std::vector<std::pair<int, ModelEntry>>& r) {
    std::vector<int> out;
    for (auto& [i, e] : r) out.push_back(i);
    return out;
  };
  EXPECT_EQ(idx(br.filtered("  DRAGON ")), (std::vector<int>{0, 1}));
  // Sorted without regard to case, dragon_blue comes before Dragon_Red, hence position 0.
  EXPECT_EQ(idx(br.filtered("_b")), (std::vector<int>{0}));
  EXPECT_EQ(idx(br.filtered("ДРАК")), (std::vector<int>{3}));
  EXPECT_EQ(idx(br.filtered("")), (std::vector<int>{0, 1, 2, 3}));
  // Blanks alone trim down to an empty search, which matches every entry.
  EXPECT_EQ(idx(br.filtered(" \t ")), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_TRUE(br.filtered("cat").empty());
  EXPECT_EQ(br.filtered("wolf")[0].second.name, "Wolf");
}

}  // namespace
}  // namespace tessaro
