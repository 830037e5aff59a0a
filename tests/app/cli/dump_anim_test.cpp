/*
 * Writes a small animated figure to disk and checks the JSON that the dump functions produce for
 * its skeleton, manifest, clip and mesh. The fixture creates the files before each test and
 * removes them afterwards. Their names and folders must agree with the manifest, because its dump
 * reports the related paths it finds on disk. Pose matrices are compared with those sampled
 * directly from the same skeleton and clip.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/cli/dump.h"
#include "formats/bon.h"
#include "formats/stck.h"
#include "platform/lookup.h"
#include "support/anim_writer.h"
#include "support/scratch.h"
#include "support/writer.h"

namespace tessaro {
namespace {

using namespace tessaro::testing;
using json = nlohmann::ordered_json;

class DumpAnim : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_dir("dump_anim");
    bon_ = write_file(join_path(dir_, "figure.bon"), write_bon(figure_skeleton()));
    // The walk clip is the sole animation written, so the manifest's other action has no file to
    // resolve to.
    stck_ =
        write_file(join_path(join_path(dir_, "anim"), "figure_walk.stck"), write_stck(figure_walk_clip(2)));
    SkiDesc ski;
    ski.bips = figure_bips();
    ski.textures = {"body.dds"};
    ski.materials = {SkiMaterialDesc{}};
    // One skinned mesh and one rigid mesh let the tests see bone arrays both present and absent.
    ski.meshes = {make_figure("body"), make_box("sword", {0, 0, 0}, {0.1f, 1, 0.1f}, false)};
    ski_ = write_file(join_path(dir_, "figure.ski"), write_ski(ski));
    smd_ = write_file(join_path(dir_, "figure.smd"), write_smd(figure_manifest("figure")));
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_, bon_, stck_, ski_, smd_;
};

TEST_F(DumpAnim, SkeletonAndManifest) {
  const json b = dump_bon(bon_, {});
  EXPECT_EQ(b["bon_type"], 6);
  EXPECT_EQ(b["fps"], 30);
  ASSERT_EQ(b["bones"].size(), 7u);
  EXPECT_EQ(b["bones"][4]["name"], "Bip01 R UpperArm");
  EXPECT_EQ(b["bones"][4]["flag"], 2);
  EXPECT_EQ(b["bones"][1]["children"], json({2, 3, 4}));
  EXPECT_EQ(b["bones"][1]["glob"][1][3], 1.0);  // spine at y = 1, four rows of four
  // The unit offset is in row 2 of the last column here but in row 1 of "glob", so mixing up the
  // two matrices would be caught.
  EXPECT_EQ(b["bones"][1]["matrix_local"][2][3], 1.0);
  EXPECT_EQ(b["hooks"][0]["name"], "HH_weapon");
  EXPECT_TRUE(b["hooks"][0]["world"].is_array());

  const json m = dump_smd(smd_, {});
  EXPECT_EQ(m["version"], 9);
  EXPECT_EQ(m["bon_path"], bon_);
  EXPECT_EQ(m["ski_path"], ski_);
  EXPECT_EQ(m["anim_dir"], join_path(dir_, "anim"));
  ASSERT_EQ(m["actions"].size(), 2u);
  EXPECT_EQ(m["actions"][0]["name"], "站立");
  EXPECT_EQ(m["actions"][0]["stck_path"], "");  // no idle clip on disk
  EXPECT_EQ(m["actions"][1]["stck_path"], stck_);
}

TEST_F(DumpAnim, ClipWithPoseAndMeshArrays) {
  DumpOptions opts;
  json c = dump_stck(stck_, opts);
  EXPECT_EQ(c["version"], 2);
  EXPECT_EQ(c["nframes"], 30);
  ASSERT_EQ(c["groups"].size(), 7u);
  EXPECT_EQ(c["groups"][0]["L1"], 30);
  EXPECT_EQ(c["groups"][0]["locs"]["count"], 30);  // summarised
  EXPECT_FALSE(c.contains("pose"));

  opts.frame = 7;
  // The same options are then completed with a skeleton, which shows that the missing path alone
  // caused the throw.
  EXPECT_THROW(dump_stck(stck_, opts), std::runtime_error);  // a pose needs the skeleton
  opts.skeleton = bon_;
  opts.full = true;
  c = dump_stck(stck_, opts);
  // With full set, "locs" is the array itself, so its size is the frame count. In the summary
  // above it was an object with a "count" field.
  EXPECT_EQ(c["groups"][0]["locs"].size(), 30u);
  ASSERT_EQ(c["pose"].size(), 7u);
  const Skeleton sk = load_skeleton(bon_);
  const Clip clip = load_clip(stck_, &sk);
  const PoseWorld pw = sample_pose_world(clip, 7);
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 4; ++k) {
      // Equality is exact, so the dump must sample the same frame and write the matrices without
      // rounding them.
      EXPECT_EQ(c["pose"][5]["world"][r][k], pw.world[5](r, k));
      EXPECT_EQ(c["pose"][5]["glob"][r][k], pw.glob[5](r, k));
    }

  const json s = dump_ski(ski_, {});
  ASSERT_EQ(s["meshes"].size(), 2u);
  // Summaries keep the element count and some leading entries; a position entry has three numbers.
  EXPECT_EQ(s["meshes"][0]["positions"]["count"], 144);
  EXPECT_EQ(s["meshes"][0]["positions"]["first"][0].size(), 3u);
  EXPECT_TRUE(s["meshes"][0].contains("bone_weights"));
  EXPECT_FALSE(s["meshes"][1].contains("bone_indices"));  // rigid
  // Calling rfind with position 0 tests for a prefix: the result is 0 if the text starts this way
  // and npos otherwise.
  EXPECT_EQ(s["materials"][0]["raw"].get<std::string>().rfind("b'MATERIAL: ", 0), 0u);
}

}  // namespace
}  // namespace tessaro
