// The posed model's box that camera fits frame, and the palette data.
#include "app/core/pose_box.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "formats/bon.h"
#include "scene/animator.h"
#include "scene/model.h"
#include "support/anim_writer.h"
#include "support/scene_writer.h"

namespace tessaro {
namespace {

using testing::TempTree;

Mat4f translate(float x, float y, float z) { return {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z, 0, 0, 0, 1}; }

MeshData mesh_at(std::vector<float> positions) {
  MeshData md;
  md.positions = std::move(positions);
  return md;
}

TEST(PoseBox, SkinMeshesBlendTheirBonesAndRigidMeshesFollowTheirBone) {
  Model m;
  // Rigid, following bone 1.
  MeshData rigid = mesh_at({0, 0, 0});
  rigid.mesh_type = 1;
  rigid.rigid_bone = 1;
  // Skin, half bone 0 and half an index past the palette (the last entry);
  // the other two weights are 0.
  MeshData skin = mesh_at({1, 1, 1});
  skin.bone_indices = {0, 7, 0, 0};
  skin.bone_weights = {0.5f, 0.5f, 0, 0};
  // Rigid with no bone follows bone 0; an empty mesh adds nothing.
  MeshData loose = mesh_at({0, 0, -4});
  loose.mesh_type = 1;
  m.meshes = {rigid, skin, loose, MeshData{}};

  const std::vector<Mat4f> pal = {translate(0, 0, 0), translate(10, 0, 0), translate(0, 20, 0)};
  const PoseBox box = pose_aabb(m, pal);
  ASSERT_TRUE(box.finite());
  // rigid (10, 0, 0); skin 0.5 (1, 1, 1) + 0.5 (1, 21, 1) = (1, 11, 1); loose (0, 0, -4).
  EXPECT_EQ(box.lo, (std::array<double, 3>{0, 0, -4}));
  EXPECT_EQ(box.hi, (std::array<double, 3>{10, 11, 1}));

  EXPECT_FALSE(pose_aabb(m, {}).finite());
  EXPECT_FALSE(pose_aabb(Model{}, pal).finite());
}

TEST(PoseBox, ACameraFitMeasuresTheFirstMiddleAndLastFrames) {
  struct Case {
    int64_t frames;
    std::vector<int64_t> measured;
  };
  for (const Case& c : {Case{30, {0, 15, 29}}, Case{1, {0}}, Case{2, {0, 1}}, Case{3, {0, 1, 2}}})
    EXPECT_EQ(frames_to_measure(c.frames), c.measured) << c.frames;
}

TEST(PoseBox, MeasuringLeavesTheAnimatorOnItsFrame) {
  TempTree t("panel_measure");
  testing::BonDesc bon;
  bon.bones.emplace_back();
  bon.bones.back().name = "root";
  const std::string bon_path = t.file("m/m.bon", testing::write_bon(bon));
  testing::SmdDesc smd;
  smd.bon = "m.bon";
  smd.actions = {{"walk", "walk"}};
  // Frame k moves the bone k units along engine X (viewer Y).
  testing::StckDesc clip;
  clip.end = 9;
  testing::StckGroupDesc g;
  for (int k = 0; k < 10; ++k) g.locs.push_back({float(k), 0, 0});
  g.rots = {testing::identity_slots()};
  clip.groups = {g};
  t.file("m/walk.stck", testing::write_stck(clip));
  const Manifest manifest = load_manifest(t.file("m/m.smd", testing::write_smd(smd)));
  Animator anim(load_skeleton(bon_path), &manifest);
  ASSERT_TRUE(anim.set_action(0));
  anim.set_frame(3);

  Model m;
  m.meshes = {mesh_at({0, 0, 0})};
  const PoseBox box = measure_pose(m, anim);
  // Frames 0, 5 and 9: the point spans 0 to 9 along the viewer's Y.
  EXPECT_DOUBLE_EQ(box.lo[1], 0.0);
  EXPECT_DOUBLE_EQ(box.hi[1], 9.0);
  EXPECT_DOUBLE_EQ(anim.frame(), 3.0);
  EXPECT_EQ(pose_aabb(m, anim.palette()).hi[1], 3.0);
}

TEST(Palette, UploadFillsTheUniformWithThePaletteThenIdentities) {
  Skeleton s;
  Bone b;
  b.name = "b";
  b.m2raw = testing::stored_matrix(Matrix::Translation({1, 2, 4}));
  s.bones = {b, b};
  const Animator anim(s);
  const std::vector<float> data = palette_upload_data(anim, 4);
  ASSERT_EQ(data.size(), 64u);
  // Column-major: each bone's translation in entries 12 to 14.
  for (int i = 0; i < 2; ++i) {
    const Mat4f& p = anim.palette()[size_t(i)];
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) EXPECT_EQ(data[size_t(16 * i + 4 * c + r)], p[size_t(4 * r + c)]);
    // Engine (1, 2, 4) is (-4, 1, 2) in the viewer basis.
    EXPECT_EQ(data[size_t(16 * i + 12)], -4.0f);
    EXPECT_EQ(data[size_t(16 * i + 13)], 1.0f);
    EXPECT_EQ(data[size_t(16 * i + 14)], 2.0f);
  }
  for (int i = 2; i < 4; ++i)
    for (int k = 0; k < 16; ++k) EXPECT_EQ(data[size_t(16 * i + k)], k % 5 == 0 ? 1.0f : 0.0f);
  EXPECT_EQ(palette_upload_data(anim, 1).size(), 16u);
  EXPECT_TRUE(palette_upload_data(anim, 0).empty());
}

}  // namespace
}  // namespace tessaro
