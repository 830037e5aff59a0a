/*
 * Tests the reading of model manifests and the search for the files they name. two_actions
 * describes a manifest, write_smd turns it into bytes, and SMD_Manifest or load_manifest yields a
 * Manifest with the stored paths and the resolved ones. Skeleton, mesh and animation folder are
 * resolved when the Manifest is built, clips later by resolve_stck, so the SmdFiles tests must
 * create their files before the step that looks for them.
 */
#include "formats/smd.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "formats/error.h"
#include "platform/fs.h"
#include "platform/lookup.h"
#include "support/anim_writer.h"
#include "support/scratch.h"
#include "support/writer.h"

namespace tessaro {
namespace {

using namespace tessaro::testing;

// A scratch folder removed at the end of each test.
class SmdFiles : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = scratch_dir("smd"); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string file(const std::string& rel, const std::string& bytes = "x") {
    return write_file(p(rel), bytes);
  }
  // The path of `rel` (slash-separated) as the lookups build it.
  std::string p(const std::string& rel) const {
    std::string out = dir_;
    size_t start = 0;
    for (size_t slash; (slash = rel.find('/', start)) != std::string::npos; start = slash + 1)
      out = join_path(out, rel.substr(start, slash - start));
    return join_path(out, rel.substr(start));
  }
  std::string dir_;
};

// Holds both kinds of separator, a trailing backslash, and clip names with and without an
// extension.
SmdDesc two_actions(int32_t version) {
  SmdDesc d;
  d.version = version;
  d.bon = "models\\npc\\skel.bon";
  d.ski = "models/npc/mesh.ski";
  d.phy = "models\\npc\\mesh.phy";
  d.anim_dir = "models\\npc\\动作\\";
  d.actions = {{"站立", "stand_01"}, {"攻击", "atk.stck"}};
  return d;
}

TEST(Smd, ReadsEachVersionBand) {
  struct Case {
    int32_t version;
    bool has_actions;
  };
  for (const Case& c :
       {Case{3, false}, Case{5, false}, Case{6, true}, Case{8, true}, Case{9, true}, Case{12, true}}) {
    SmdDesc d = two_actions(c.version);
    std::string bytes = write_smd(d);
    // A file that ended here would have no actions either; with these bytes present, only the
    // version can keep them from being read.
    if (!c.has_actions) bytes += write_smd(two_actions(9)).substr(88);  // never read, whatever it holds
    Manifest m = SMD_Manifest(bytes, "m/x.smd").to_manifest();
    SCOPED_TRACE(c.version);
    EXPECT_EQ(m.version, c.version);
    EXPECT_EQ(m.bon_raw, d.bon);
    EXPECT_EQ(m.ski_raw, d.ski);
    EXPECT_EQ(m.phy_raw, d.phy);
    if (!c.has_actions) {
      EXPECT_EQ(m.anim_dir_raw, "");
      EXPECT_EQ(m.anim_dir, "");
      EXPECT_TRUE(m.actions.empty());
      continue;
    }
    EXPECT_EQ(m.anim_dir_raw, d.anim_dir);
    // Only the last folder of the stored path is kept, placed beside the manifest. Nothing here
    // creates it, so its name stays as stored.
    EXPECT_EQ(m.anim_dir, join_path("m", "动作"));
    ASSERT_EQ(m.actions.size(), 2u);
    EXPECT_EQ(m.actions[0].name, "站立");
    EXPECT_EQ(m.actions[0].fname, "stand_01");
    EXPECT_EQ(m.actions[1].name, "攻击");
    EXPECT_EQ(m.actions[1].fname, "atk.stck");
  }
}

TEST(Smd, ShortAndHostileFiles) {
  EXPECT_THROW(SMD_Manifest(std::string(19, '\0'), "x.smd"), FormatError);
  // Only the header's integers: every path and the folder read as empty.
  SMD_Manifest header_only(write_smd(two_actions(9)).substr(0, 20), "x.smd");
  Manifest m = header_only.to_manifest();
  EXPECT_EQ(m.bon_raw, "");
  EXPECT_TRUE(m.actions.empty());

  // A count far beyond the file: the two stored actions, then one whose
  // record is cut short, nothing more.
  SmdDesc d = two_actions(9);
  d.action_count_override = 0x7FFFFFFF;
  std::string bytes = write_smd(d) + std::string("\x05\0\0\0ab", 6);
  m = SMD_Manifest(bytes, "x.smd").to_manifest();
  ASSERT_EQ(m.actions.size(), 3u);
  EXPECT_EQ(m.actions[1].fname, "atk.stck");
  // The name promises five bytes but two remain. It reads as empty and uses up the file, so the
  // file name is empty too, yet the action still counts.
  EXPECT_EQ(m.actions[2].name, "");
  EXPECT_EQ(m.actions[2].fname, "");

  bytes = write_smd(two_actions(9));
  bytes.replace(16, 4, "\xFB\xFF\xFF\xFF");  // a count of -5
  EXPECT_TRUE(SMD_Manifest(bytes, "x.smd").to_manifest().actions.empty());
}

// Outer white space goes first, then trailing separators, then everything up to the last separator
// of either kind. Separators alone leave an empty leaf.
TEST(Smd, LeafOfStoredPaths) {
  struct Case {
    const char* raw;
    const char* leaf;
  };
  for (const Case& c : {Case{"a\\b\\c.ski", "c.ski"}, Case{"a/b/c", "c"}, Case{"  a\\b\\anim\\  ", "anim"},
                        Case{"a\\b//", "b"}, Case{"plain", "plain"}, Case{"", ""}, Case{"\\", ""}})
    EXPECT_EQ(path_leaf(c.raw), c.leaf) << c.raw;
}

TEST_F(SmdFiles, ResolvesSkeletonAndMeshBesideTheManifest) {
  SmdDesc d = two_actions(9);
  d.ski = "models\\npc\\abc.ski";
  d.bon = "models\\npc\\Skel";  // no extension: ".bon" is appended
  const std::string smd = file("hero.smd", write_smd(d));
  Manifest m = load_manifest(smd);
  EXPECT_EQ(m.filepath, smd);
  // hero.ski does not exist either: the fallback is returned unchecked, so a resolved path does
  // not prove that there is a file.
  EXPECT_EQ(m.ski_path, p("hero.ski"));  // abc.ski missing: the manifest's stem
  EXPECT_EQ(m.bon_path, p("hero.bon"));
  file("abc.ski");
  file(fs_case_insensitive() ? "skel.bon" : "SKEL.BON");  // found by the case rule, named as on disk
  m = load_manifest(smd);
  EXPECT_EQ(m.ski_path, p("abc.ski"));
  // Where names compare without case, the stored spelling already finds skel.bon and is kept;
  // elsewhere the spelling on disk is returned.
  EXPECT_EQ(m.bon_path, p(fs_case_insensitive() ? "Skel.bon" : "SKEL.BON"));

  d.bon = d.ski = "";
  m = SMD_Manifest(write_smd(d), smd).to_manifest();
  EXPECT_EQ(m.bon_path, p("hero.bon"));
  EXPECT_EQ(m.ski_path, p("hero.ski"));
  EXPECT_THROW(load_manifest(p("missing.smd")), IoError);
}

TEST_F(SmdFiles, ClipResolutionTriesFileNameThenActionNameInTheFolderThenBeside) {
  const std::string smd = file("hero.smd", write_smd(two_actions(9)));
  std::filesystem::create_directories(fs_path(p("动作")));
  Action both{"run", "run_01"};
  struct Case {
    const char* what;
    std::vector<std::string> files;  // present
    Action action;
    std::string expect;  // relative, "" for none
  };
  // Each of the first four cases lacks the winner of the case before, so the next place in the
  // order has to win.
  const Case cases[] = {
      {"file name in the folder first",
       {"动作/run_01.stck", "run_01.stck", "动作/run.stck", "run.stck"},
       both,
       "动作/run_01.stck"},
      {"file name beside the manifest", {"run_01.stck", "动作/run.stck", "run.stck"}, both, "run_01.stck"},
      {"action name in the folder", {"动作/run.stck", "run.stck"}, both, "动作/run.stck"},
      {"action name beside", {"run.stck"}, both, "run.stck"},
      {"nothing", {"other.stck"}, both, ""},
      {"empty file name", {"run.stck"}, {"run", ""}, "run.stck"},
      {"extension in capitals", {"动作/RUN_02.STCK"}, {"x", "RUN_02.STCK"}, "动作/RUN_02.STCK"},
      {"stored with a client folder", {"动作/walk.stck"}, {"x", "a\\b\\walk"}, "动作/walk.stck"},
  };
  for (const Case& c : cases) {
    // A clip left from the previous case could outrank the expected one. Removing an absent file
    // is no error.
    for (const char* f : {"动作/run_01.stck", "run_01.stck", "动作/run.stck", "run.stck", "other.stck",
                          "动作/RUN_02.STCK", "动作/walk.stck"})
      std::filesystem::remove(fs_path(p(f)));
    for (const auto& f : c.files) file(f);
    Manifest m = load_manifest(smd);
    // A new cache for each case, as the files have changed and remembered lookups could be out of
    // date.
    DirCache cache;
    // p("") would give a path in the scratch folder, so "none" is compared with an empty string
    // directly.
    EXPECT_EQ(m.resolve_stck(c.action, &cache), c.expect.empty() ? "" : p(c.expect)) << c.what;
  }

  // Without an animation folder the file name, then the action name, beside.
  SmdDesc d = two_actions(9);
  d.anim_dir = "";
  // Written again because the loop's last round removed it.
  file("run.stck");
  Manifest m = SMD_Manifest(write_smd(d), smd).to_manifest();
  EXPECT_EQ(m.anim_dir, "");
  EXPECT_EQ(m.resolve_stck({"run", ""}), p("run.stck"));
}

TEST_F(SmdFiles, FolderAndClipsFollowTheCaseRule) {
  if (fs_case_insensitive()) GTEST_SKIP() << "names compare without case here anyway";
  SmdDesc d = two_actions(9);
  d.anim_dir = "models\\Anim";
  const std::string smd = file("hero.smd", write_smd(d));
  // Must exist before loading, because the manifest takes the folder's spelling from disk when it
  // is built.
  file("ANIM/Stand_01.STCK");
  Manifest m = load_manifest(smd);
  EXPECT_EQ(m.anim_dir, p("ANIM"));
  // The stored stand_01 gets .stck appended and then matches Stand_01.STCK without regard to case.
  EXPECT_EQ(m.resolve_stck(m.actions[0]), p("ANIM/Stand_01.STCK"));
}

}  // namespace
}  // namespace tessaro
