#include "scene/animator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

#include "formats/smd.h"
#include "platform/fs.h"
#include "platform/lookup.h"
#include "support/anim_writer.h"
#include "support/scene_writer.h"
#include "support/writer.h"

namespace tessaro {
namespace {

using testing::StckDesc;
using testing::StckGroupDesc;
using testing::TempTree;

// A bone given in engine space: its parent-relative rest matrix and its init
// matrix. The skeleton record is filled the way the reader fills it.
struct BoneSpec {
  int parent = -1;
  Matrix local = Matrix::identity();
  Matrix init = Matrix::identity();
};

Skeleton make_skeleton(const std::vector<BoneSpec>& specs, int fps = 30) {
  Skeleton s;
  s.fps = fps;
  for (size_t i = 0; i < specs.size(); ++i) {
    Bone b;
    b.name = "b" + std::to_string(i);
    b.parent = specs[i].parent;
    b.local = specs[i].local;
    b.glob = b.parent < 0 ? b.local : s.bones[size_t(b.parent)].glob * b.local;
    b.matrix_local = world_P() * b.glob * world_P_inv();
    b.m1raw = testing::stored_matrix(specs[i].local);
    b.m2raw = testing::stored_matrix(specs[i].init);
    s.bones.push_back(b);
  }
  return s;
}

Matrix T(double x, double y, double z) { return Matrix::Translation({x, y, z}); }

// Track of one bone: frame k at translation locs[k] (engine axes), no rotation.
StckGroupDesc moving(int64_t bone, std::vector<std::array<float, 3>> locs) {
  StckGroupDesc g;
  g.bone = bone;
  g.locs = std::move(locs);
  g.rots = {testing::identity_slots()};
  return g;
}

StckDesc clip_of(std::vector<StckGroupDesc> groups, uint32_t frames, uint32_t fps = 30,
                 uint32_t version = 2) {
  StckDesc d;
  d.version = version;
  d.begin = 0;
  d.end = frames - 1;
  d.fps = fps;
  d.groups = std::move(groups);
  return d;
}

// A 10-frame clip moving the root along engine X by one unit a frame.
StckDesc ramp_clip(uint32_t frames = 10, uint32_t fps = 30) {
  std::vector<std::array<float, 3>> locs;
  for (uint32_t k = 0; k < frames; ++k) locs.push_back({float(k), 0, 0});
  return clip_of({moving(0, locs)}, frames, fps);
}

// Writes a manifest in tree/m with the given actions (clip files beside it).
Manifest manifest_with(const TempTree& t, const std::vector<std::pair<std::string, std::string>>& actions) {
  testing::SmdDesc d;
  d.version = 9;
  d.bon = "m.bon";
  d.ski = "m.ski";
  for (auto& [name, fname] : actions) d.actions.push_back({name, fname});
  return load_manifest(t.file("m/m.smd", testing::write_smd(d)));
}

// Translation column of a row-major single-precision matrix.
std::array<float, 3> translation(const Mat4f& m) { return {m[3], m[7], m[11]}; }

TEST(Animator, InitialMatricesAreTheSecondMatrixInTheViewerBasis) {
  Skeleton s = make_skeleton({{-1, Matrix::identity(), T(1, 2, 3)}});
  auto init = bone_init_matrices(s);
  ASSERT_EQ(init.size(), 1u);
  // Engine (1, 2, 3) is (-3, 1, 2) in the viewer basis.
  EXPECT_EQ(init[0].translation(), Vector(-3, 1, 2));
  EXPECT_TRUE(bone_init_matrices(Skeleton{}).empty());
}

TEST(Animator, RestPaletteIsRestWorldTimesInitNotTheIdentity) {
  Skeleton s = make_skeleton({{-1, T(1, 2, 3), T(0, 0, 5)}, {0, T(0, 1, 0), Matrix::identity()}});
  Animator a(s);
  EXPECT_TRUE(a.actions().empty());
  EXPECT_EQ(a.frame_count(), 1);
  EXPECT_EQ(a.current(), -1);
  EXPECT_FALSE(a.playing);
  EXPECT_EQ(a.fps(), 30.0);
  ASSERT_EQ(a.palette().size(), 2u);
  // Root: rest (-3, 1, 2) plus init (-5, 0, 0); child: rest engine (1, 3, 3), init identity.
  EXPECT_EQ(translation(a.palette()[0]), (std::array<float, 3>{-8, 1, 2}));
  EXPECT_EQ(translation(a.palette()[1]), (std::array<float, 3>{-3, 1, 3}));
  EXPECT_EQ(translation(a.bone_world()[0]), (std::array<float, 3>{-3, 1, 2}));
  EXPECT_EQ(a.palette(), a.rest_palette());

  // The bytes are each matrix column after column.
  std::string bytes = a.palette_bytes();
  ASSERT_EQ(bytes.size(), 2u * 64u);
  float f[32];
  std::memcpy(f, bytes.data(), sizeof f);
  EXPECT_EQ((std::array<float, 4>{f[12], f[13], f[14], f[15]}), (std::array<float, 4>{-8, 1, 2, 1}));
  EXPECT_EQ(f[16 + 12], -3.0f);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(f[4 * c + r], a.palette()[0][size_t(4 * r + c)]);

  // No bones: one identity each.
  Animator empty(Skeleton{});
  EXPECT_EQ(empty.palette(), std::vector<Mat4f>{to_mat4f(Matrix::identity())});
  EXPECT_EQ(empty.bone_world(), std::vector<Mat4f>{to_mat4f(Matrix::identity())});
  EXPECT_EQ(empty.palette_bytes().size(), 64u);
  EXPECT_EQ(empty.fps(), 15.0);  // skeleton fps 0
}

TEST(Animator, SkinnedVertexFollowsTheEnginesBlendRule) {
  // One root bone, init = translation (0, 1, 0), clip: a 90 degree turn about
  // the engine Y axis. The engine moves v to R * (M2 * v): (1, 0, 0) becomes
  // (1, 1, 0) then (0, 1, -1), which is (1, 0, 1) in the viewer basis.
  TempTree t("animator");
  StckGroupDesc g;
  g.bone = 0;
  g.locs = {{0, 0, 0}};
  g.rots = {testing::rotation_slots({0, 1, 0}, 90)};
  t.file("m/turn.stck", testing::write_stck(clip_of({g}, 1)));
  Skeleton s = make_skeleton({{-1, Matrix::identity(), T(0, 1, 0)}});
  Animator a(s, nullptr);
  ASSERT_TRUE(a.load_loose_clip(t.path("m/turn.stck")));
  const Mat4f& p = a.palette()[0];
  Vector v = world_P() * Vector(1, 0, 0);
  double out[3];
  for (int r = 0; r < 3; ++r)
    out[r] = p[4 * r] * v[0] + p[4 * r + 1] * v[1] + p[4 * r + 2] * v[2] + p[4 * r + 3];
  EXPECT_NEAR(out[0], 1, 1e-6);
  EXPECT_NEAR(out[1], 0, 1e-6);
  EXPECT_NEAR(out[2], 1, 1e-6);
  // Hooks follow the bone without the init matrix: the origin stays put.
  EXPECT_EQ(translation(a.bone_world()[0]), (std::array<float, 3>{0, 0, 0}));
}

class AnimatorClip : public ::testing::Test {
 protected:
  void SetUp() override {
    t.file("m/ramp.stck", testing::write_stck(ramp_clip()));
    t.file("m/still.stck", testing::write_stck(ramp_clip(1)));
    t.file("m/broken.stck", "MOXBKCTX not a clip");
    m = manifest_with(t, {{"ramp", "ramp"}, {"still", "still.stck"}, {"broken", "broken"}, {"gone", "gone"}});
  }
  // The root's viewer-basis Y, which is the sampled frame number.
  float shown() const { return translation(a.bone_world()[0])[1]; }

  TempTree t{"animator"};
  Manifest m;
  Animator a{make_skeleton({{}}, 25), nullptr};
};

TEST_F(AnimatorClip, ActionsFollowTheManifestWithTheirClipFiles) {
  a = Animator(make_skeleton({{}}, 25), &m);
  EXPECT_EQ(a.action_names(), (std::vector<std::string>{"ramp", "still", "broken", "gone"}));
  EXPECT_EQ(a.actions()[0].stck_path, join_path(t.path("m"), "ramp.stck"));
  EXPECT_EQ(a.actions()[1].fname, "still.stck");
  EXPECT_TRUE(a.actions()[2].available());
  EXPECT_FALSE(a.actions()[3].available());
  EXPECT_FALSE(a.actions()[0].clip);  // nothing loads before it is used
}

TEST_F(AnimatorClip, FramesWrapAndRoundHalfToEven) {
  a = Animator(make_skeleton({{}}, 25), &m);
  ASSERT_TRUE(a.set_action(0));
  EXPECT_EQ(a.fps(), 30.0);
  EXPECT_EQ(a.frame_count(), 10);
  struct Case {
    double set;
    double frame;
    float shows;
  };
  for (const Case& c : std::vector<Case>{{2.5, 2.5, 2},
                                         {3.5, 3.5, 4},
                                         {9.6, 9.6, 0},
                                         {-1, 9, 9},
                                         {10, 0, 0},
                                         {23.25, 3.25, 3},
                                         {std::numeric_limits<double>::quiet_NaN(), 0, 0}}) {
    a.set_frame(c.set);
    EXPECT_DOUBLE_EQ(a.frame(), c.frame) << c.set;
    EXPECT_EQ(shown(), c.shows) << c.set;
  }

  a.set_frame(0);
  a.advance(0.5);  // not playing
  EXPECT_EQ(a.frame(), 0.0);
  a.playing = true;
  a.advance(0.5);
  EXPECT_DOUBLE_EQ(a.frame(), 5.0);
  EXPECT_EQ(shown(), 5);
  a.advance(0.2);
  EXPECT_DOUBLE_EQ(a.frame(), 1.0);
  a.advance(-0.1);
  EXPECT_DOUBLE_EQ(a.frame(), 8.0);

  ASSERT_TRUE(a.set_action(1));  // one frame: advancing does nothing
  a.advance(0.5);
  EXPECT_EQ(a.frame(), 0.0);
  EXPECT_EQ(a.frame_count(), 1);
}

TEST_F(AnimatorClip, FpsFallsBackToTheSkeletonThenFifteen) {
  t.file("m/zero.stck", testing::write_stck(ramp_clip(10, 0)));
  struct Case {
    int skeleton_fps;
    const char* clip;
    double fps;
  };
  for (const Case& c :
       std::vector<Case>{{0, "zero", 15}, {25, "zero", 25}, {0, "ramp", 30}, {25, "ramp", 30}}) {
    Animator x(make_skeleton({{}}, c.skeleton_fps));
    ASSERT_TRUE(x.load_loose_clip(t.path(std::string("m/") + c.clip + ".stck")));
    EXPECT_EQ(x.fps(), c.fps) << c.skeleton_fps << " " << c.clip;
  }
}

TEST_F(AnimatorClip, MissingAndBrokenClipsShowRestAndLoadOnce) {
  a = Animator(make_skeleton({{-1, T(1, 0, 0)}}, 25), &m);
  ASSERT_TRUE(a.set_action(0));
  a.set_frame(4);
  ASSERT_NE(a.palette(), a.rest_palette());

  EXPECT_FALSE(a.set_action(3));  // no clip file
  EXPECT_EQ(a.actions()[3].error, "нет файла .stck");
  EXPECT_EQ(a.current(), 3);
  EXPECT_EQ(a.clip(), nullptr);
  EXPECT_EQ(a.palette(), a.rest_palette());
  EXPECT_EQ(a.frame_count(), 1);

  EXPECT_FALSE(a.set_action(2));
  std::string error = a.actions()[2].error;
  EXPECT_EQ(error, "FormatError(\"STCK: неверная сигнатура b'MOXBKCTX'\")");
  // Repaired on disk: still not tried again.
  t.file("m/broken.stck", testing::write_stck(ramp_clip()));
  EXPECT_FALSE(a.set_action(2));
  EXPECT_EQ(a.actions()[2].error, error);

  // A clip that loaded stays loaded.
  std::filesystem::remove(fs_path(t.path("m/ramp.stck")));
  EXPECT_TRUE(a.set_action(0));

  for (int bad : {-1, 4}) {
    a.set_frame(3);
    EXPECT_FALSE(a.set_action(bad));
    EXPECT_EQ(a.current(), -1);
    EXPECT_EQ(a.frame(), 0.0);
    EXPECT_EQ(a.palette(), a.rest_palette());
  }
}

TEST_F(AnimatorClip, LooseClips) {
  a = Animator(make_skeleton({{}}, 25), &m);
  EXPECT_FALSE(a.load_loose_clip(""));
  EXPECT_FALSE(a.load_loose_clip(t.path("m/nothing.stck")));
  EXPECT_FALSE(a.load_loose_clip(t.path("m/broken.stck")));
  EXPECT_EQ(a.actions().size(), 4u);

  EXPECT_TRUE(a.load_loose_clip(t.path("m/ramp.stck")));
  ASSERT_EQ(a.actions().size(), 5u);
  EXPECT_EQ(a.current(), 4);
  EXPECT_EQ(a.actions()[4].name, "ramp");
  EXPECT_EQ(a.actions()[4].fname, "ramp.stck");
  EXPECT_TRUE(a.load_loose_clip(t.path("m/still.stck"), std::string("挂点")));
  EXPECT_EQ(a.actions().back().name, "挂点");
  EXPECT_EQ(a.clip()->name, "挂点");
}

TEST_F(AnimatorClip, PoseDeviationIsTheMedianAndLeavesTheLiveState) {
  // Root at rest; three children moved by 3, 4 and 10 engine units at frame 1.
  std::vector<StckGroupDesc> groups = {moving(1, {{0, 0, 0}, {3, 0, 0}}), moving(2, {{0, 0, 0}, {4, 0, 0}}),
                                       moving(3, {{0, 0, 0}, {0, 10, 0}})};
  t.file("m/spread.stck", testing::write_stck(clip_of(groups, 2)));
  std::vector<StckGroupDesc> odd(groups.begin(), groups.begin() + 2);
  t.file("m/odd.stck", testing::write_stck(clip_of(odd, 2)));
  Manifest mm = manifest_with(t, {{"spread", "spread"}, {"gone", ""}, {"broken", "broken"}, {"odd", "odd"}});

  Animator x(make_skeleton({{}, {0}, {0}, {0}}), &mm);
  ASSERT_TRUE(x.set_action(0));
  x.set_frame(1);
  const std::string live = x.palette_bytes();

  EXPECT_DOUBLE_EQ(x.pose_deviation(0, 0), 0.0);  // frame 0 is the rest pose
  EXPECT_DOUBLE_EQ(x.pose_deviation(0, 1), 3.5);  // {0, 3, 4, 10}
  EXPECT_DOUBLE_EQ(x.pose_deviation(0, 1.9), 3.5);
  EXPECT_DOUBLE_EQ(x.pose_deviation(0, 3), 3.5);  // 3 modulo 2
  EXPECT_EQ(x.current(), 0);
  EXPECT_EQ(x.frame(), 1.0);
  EXPECT_EQ(x.palette_bytes(), live);

  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(x.pose_deviation(-1), inf);
  EXPECT_EQ(x.pose_deviation(4), inf);
  EXPECT_EQ(x.pose_deviation(1), inf);
  EXPECT_EQ(x.actions()[1].error, "");  // a missing path records no error
  EXPECT_EQ(x.pose_deviation(2), inf);
  EXPECT_NE(x.actions()[2].error, "");
  EXPECT_FALSE(x.actions()[3].clip);
  EXPECT_DOUBLE_EQ(x.pose_deviation(3, 1), 1.5);  // bone 3 stays at rest: {0, 0, 3, 4}
  Animator y(make_skeleton({{}, {0}, {0}}), &mm);
  EXPECT_DOUBLE_EQ(y.pose_deviation(3, 1), 3.0);  // {0, 3, 4}
}

}  // namespace
}  // namespace tessaro

namespace tessaro {
namespace {

// Every clip of an animator is paid for from one key budget, those loaded
// on first use included; actions naming one file bake it once.
TEST(AnimatorBudget, ClipsShareOneBudgetAndOneFileIsBakedOnce) {
  TempTree t("animator_budget");
  const uint64_t clip_bytes = 100 * STCK_KEY_BYTES;  // 100 frames, one group
  t.file("m/walk.stck", testing::write_stck(ramp_clip(100)));
  t.file("m/run.stck", testing::write_stck(ramp_clip(100)));
  t.file("m/idle.stck", testing::write_stck(ramp_clip(10)));
  std::vector<std::pair<std::string, std::string>> acts;
  for (int i = 0; i < 8; ++i) acts.push_back({"walk" + std::to_string(i), "walk"});
  acts.push_back({"run", "run"});
  acts.push_back({"idle", "idle"});
  Manifest m = manifest_with(t, acts);
  Animator a(make_skeleton({{}}), &m, clip_bytes + 50 * STCK_KEY_BYTES);
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(a.set_action(i)) << a.actions()[size_t(i)].error;
    EXPECT_EQ(a.clip()->name, "walk" + std::to_string(i));
  }
  EXPECT_EQ(a.key_budget_left(), 50 * STCK_KEY_BYTES);
  EXPECT_TRUE(a.actions()[0].clip->groups.shares_keys_with(a.actions()[7].clip->groups));

  // A clip past what is left fails with the reader's text; the others stay.
  EXPECT_FALSE(a.set_action(8));
  EXPECT_NE(a.actions()[8].error.find("STCK v2: слишком много кадров (100)"), std::string::npos)
      << a.actions()[8].error;
  EXPECT_TRUE(a.load_action_clip(9));
  EXPECT_EQ(a.key_budget_left(), 40 * STCK_KEY_BYTES);
  ASSERT_TRUE(a.set_action(3));
  a.set_frame(42);
  EXPECT_FLOAT_EQ(translation(a.bone_world()[0])[1], 42.0f);

  // A loose clip of a file already loaded shares it too.
  EXPECT_TRUE(a.load_loose_clip(t.path("m/walk.stck"), "extra"));
  EXPECT_EQ(a.clip()->name, "extra");
  EXPECT_EQ(a.key_budget_left(), 40 * STCK_KEY_BYTES);
}

// The clips of an animator take their keys from one arena that outlives
// the animator while a clip record holds it: small clips, a track larger
// than an arena block (3.2 MB), and a version 1 clip, their keys all intact.
TEST(AnimatorBudget, KeysOfAllClipsOutliveTheAnimatorWithTheRecords) {
  TempTree t("animator_arena");
  t.file("m/walk.stck", testing::write_stck(ramp_clip(40)));
  t.file("m/long.stck", testing::write_stck(ramp_clip(100'000)));
  StckDesc v1 = ramp_clip(30);
  v1.version = 1;
  t.file("m/old.stck", testing::write_stck(v1));
  Manifest m = manifest_with(t, {{"walk", "walk"}, {"long", "long"}, {"old", "old"}});
  std::vector<Clip> kept;
  {
    Animator a(make_skeleton({{}}), &m);
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(a.load_action_clip(i)) << a.actions()[size_t(i)].error;
      kept.push_back(*a.actions()[size_t(i)].clip);
    }
  }
  const size_t frames[] = {40, 100'000, 30};
  for (size_t i = 0; i < 3; ++i) {
    const TrackGroup& g = kept[i].groups.at(0);
    ASSERT_EQ(g.locs.size(), frames[i]) << i;
    for (size_t f = 0; f < frames[i]; f += frames[i] / 10) EXPECT_EQ(g.locs[f], Vector(double(f), 0, 0)) << i;
    EXPECT_EQ(g.locs.back(), Vector(double(frames[i] - 1), 0, 0)) << i;
  }
}

// A file that failed for one action fails for the others with the same text
// without being read again.
TEST(AnimatorBudget, AFailedFileIsReportedAlikeForEveryActionNamingIt) {
  TempTree t("animator_budget_fail");
  StckDesc big = ramp_clip(10);
  big.end = 15'999'999;
  t.file("m/big.stck", testing::write_stck(big));
  Manifest m = manifest_with(t, {{"a", "big"}, {"b", "big"}});
  Animator a(make_skeleton({{}}), &m);
  EXPECT_FALSE(a.set_action(0));
  EXPECT_FALSE(a.set_action(1));
  EXPECT_NE(a.actions()[0].error.find("STCK v2: слишком много кадров (16000000)"), std::string::npos);
  EXPECT_EQ(a.actions()[1].error, a.actions()[0].error);
  EXPECT_EQ(a.key_budget_left(), CLIP_KEY_BUDGET_BYTES);
}

}  // namespace
}  // namespace tessaro
