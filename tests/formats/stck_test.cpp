#include "formats/stck.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "formats/error.h"
#include "support/anim_writer.h"

namespace tessaro {
namespace {

using namespace tessaro::testing;

void expect_near(const Matrix& a, const Matrix& b, double tol = 1e-9) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(a(r, c), b(r, c), tol) << "entry " << r << "," << c;
}

Clip parse(const StckDesc& d, const Skeleton* sk = nullptr) {
  std::string bytes = write_stck(d);
  return STCK_Loader(bytes, sk, "x.stck").parse();
}

std::string failure(const std::string& bytes) {
  try {
    STCK_Loader(bytes).parse();
  } catch (const FormatError& e) {
    return e.what();
  }
  return "(parsed)";
}

StckGroupDesc group(int64_t bone, std::vector<std::array<float, 3>> locs,
                    std::vector<std::array<float, 4>> rots) {
  StckGroupDesc g;
  g.bone = bone;
  g.locs = std::move(locs);
  g.rots = std::move(rots);
  return g;
}

StckDesc one_group(uint32_t version) {
  StckDesc d;
  d.version = version;
  d.begin = 0;
  d.end = 9;
  d.groups = {group(0, {{1, 2, 3}}, {identity_slots()})};
  return d;
}

TEST(Stck, FailuresCarryTheirMessages) {
  StckDesc d = one_group(2);
  const std::string good = write_stck(d);
  auto with = [&](auto edit) {
    StckDesc e = one_group(2);
    edit(e);
    return write_stck(e);
  };
  std::string bad_sig = good;
  bad_sig.replace(0, 8, std::string("MOX\x01\0\"'\\", 8));
  std::string v3 = good;
  v3[8] = 3;
  struct Case {
    std::string bytes;
    std::string message;
  };
  const size_t pos_head = 28 + 4, rot_head = pos_head + 12 + 12 + 8;
  const Case cases[] = {
      {bad_sig, "STCK: неверная сигнатура b'MOX\\x01\\x00\"\\'\\\\'"},
      {"MOXB", "STCK: неверная сигнатура b'MOXB'"},
      {v3, "STCK: неизвестная версия 3"},
      {good.substr(0, 27), "STCK: файл короче заголовка (27 байт)"},
      {good.substr(0, 31), "STCK v2: обрыв на заголовке группы"},
      {good.substr(0, pos_head + 11), "STCK v2: обрыв заголовка трека"},
      {good.substr(0, rot_head + 15), "STCK v2: обрыв заголовка трека"},
      {with([](StckDesc& e) { e.groups[0].loc_count_override = 0; }), "STCK v2: некорректное число ключей 0"},
      {with([](StckDesc& e) { e.groups[0].rot_count_override = 0xFFFFFFFF; }),
       "STCK v2: некорректное число ключей -1"},
      {with([](StckDesc& e) { e.groups[0].loc_count_override = 0x7FFFFFFF; }),
       "STCK v2: некорректное число ключей 2147483647"},
      {good.substr(0, pos_head + 12 + 12 + 7), "STCK v2: обрыв хвоста трека"},
      {with([](StckDesc& e) { e.groups[0].loc_times = {0}; }).substr(0, pos_head + 12 + 12 + 8 + 1),
       "STCK v2: обрыв массива времён"},
      {good + "z", "STCK v2: лишние байты (" + std::to_string(good.size()) +
                       " != " + std::to_string(good.size() + 1) + ")"},
      {with([](StckDesc& e) { e.end = 16'000'000; }), "STCK v2: слишком много кадров (16000001)"},
      {with([](StckDesc& e) {
         e.end = 8'000'000;
         e.groups.push_back(e.groups[0]);
         e.groups.push_back(e.groups[0]);
       }),
       "STCK v2: слишком много кадров (8000001)"},
      {with([](StckDesc& e) { e.group_count_override = 0xFFFFFFFF; }), "STCK v2: обрыв на заголовке группы"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure(c.bytes), c.message);

  // Version 1 ignores trailing bytes, but any cut inside a group fails.
  StckDesc v1 = one_group(1);
  const std::string v1_bytes = write_stck(v1);
  EXPECT_EQ(parse(v1).groups.size(), 1u);
  EXPECT_EQ(STCK_Loader(v1_bytes + "tail").parse().groups.size(), 1u);
  for (size_t n = 28; n < v1_bytes.size(); ++n)
    EXPECT_EQ(failure(v1_bytes.substr(0, n)).rfind("STCK v1: обрыв группы 0", 0), 0u) << n;
  v1.group_count_override = 0xFFFFFFFF;
  EXPECT_EQ(failure(write_stck(v1)).rfind("STCK v1: обрыв группы 1", 0), 0u);
}

// Keys are paid for from a budget before anything is baked; a failed load
// pays nothing. A 124-byte clip that declares 16 M frames once baked to 1 GB.
TEST(Stck, KeysAreTakenFromABudgetBeforeTheBake) {
  StckDesc tiny = one_group(2);
  tiny.end = 15'999'999;
  const std::string tiny_bytes = write_stck(tiny);
  EXPECT_LT(tiny_bytes.size(), 200u);
  EXPECT_EQ(failure(tiny_bytes), "STCK v2: слишком много кадров (16000000)");

  StckDesc v2 = one_group(2);
  v2.end = 99;  // 100 frames, one group
  v2.groups.push_back(group(1, {{0, 0, 0}}, {identity_slots()}));
  const std::string bytes = write_stck(v2);
  const uint64_t need = 100 * 2 * STCK_KEY_BYTES;
  auto load = [&](const std::string& b, KeyBudget& budget) {
    STCK_Loader loader(b);
    loader.set_key_budget(&budget);
    try {
      return std::to_string(loader.parse().groups.size());
    } catch (const FormatError& e) {
      return std::string(e.what());
    }
  };
  KeyBudget budget(need + need / 2);
  EXPECT_EQ(load(bytes, budget), "2");
  EXPECT_EQ(budget.left(), need / 2);
  EXPECT_EQ(load(bytes, budget), "STCK v2: слишком много кадров (100)");
  EXPECT_EQ(budget.left(), need / 2);

  // Version 1 pays for its stored keys group by group; a group past the
  // budget fails the clip and gives back what the earlier groups took.
  StckDesc v1 = one_group(1);
  v1.groups = {group(0, std::vector<std::array<float, 3>>(10, {0, 0, 0}), {identity_slots()}),
               group(1, std::vector<std::array<float, 3>>(30, {0, 0, 0}), {identity_slots()})};
  const std::string v1_bytes = write_stck(v1);
  KeyBudget small(20 * sizeof(Vector) + 2 * sizeof(RotSlots));
  EXPECT_EQ(load(v1_bytes, small), "STCK v1: слишком много ключей (31)");
  EXPECT_EQ(small.left(), 20 * sizeof(Vector) + 2 * sizeof(RotSlots));

  // A version 1 span no animation has (the frame slider's range once
  // overflowed on it).
  StckDesc endless = one_group(1);
  endless.end = 0xFFFFFFFF;
  EXPECT_EQ(failure(write_stck(endless)), "STCK v1: слишком много кадров (4294967296)");
  endless.end = 15'999'999;
  EXPECT_EQ(parse(endless).nframes, 16'000'000);
}

TEST(Stck, HeaderFramesAndVersion1TrackStarts) {
  StckDesc d = one_group(1);
  d.begin = 5;
  d.end = 3;
  d.fps = 30;
  StckGroupDesc g = group(7, {{0, 0, 0}, {1, 0, 0}}, {identity_slots()});
  g.loc_start_ms = 50;   // 1.5 frames: 2
  g.rot_start_ms = 150;  // 4.5 frames: 4
  d.groups = {d.groups[0], g};
  Clip c = parse(d);
  EXPECT_EQ(c.name, "x.stck");
  EXPECT_EQ(c.begin, 5);
  EXPECT_EQ(c.end, 3);
  EXPECT_EQ(c.nframes, 1);  // end < begin: one frame
  EXPECT_EQ(c.frame_count(), 1);
  ASSERT_EQ(c.groups.count(7), 1u);
  const TrackGroup& t = c.groups.at(7);
  EXPECT_EQ(t.sl, 2);
  EXPECT_EQ(t.sr, 4);
  EXPECT_EQ(t.L1, 2);
  EXPECT_EQ(t.L2, 1);
  EXPECT_EQ(t.locs[1], Vector(1, 0, 0));

  d.fps = 0;
  EXPECT_EQ(parse(d).groups.at(7).sl, 0);
  // A later group for the same bone replaces the earlier one.
  d.groups[0].bone = 7;
  d.groups.push_back(group(7, {{4, 4, 4}}, {identity_slots()}));
  const Clip last = parse(d);
  const auto& locs = last.groups.at(7).locs;
  EXPECT_EQ(std::vector<Vector>(locs.begin(), locs.end()), std::vector<Vector>{Vector(4, 4, 4)});
}

TEST(Stck, Version2BakesOneKeyPerFrame) {
  StckDesc d = one_group(2);
  d.begin = 0;
  d.end = 5;
  // No key times: key k at frame k, the last key repeated past the end.
  d.groups = {group(0, {{0, 0, 0}, {1, 2, 3}, {2, 0, 0}}, {identity_slots(), {0.6f, 0.8f, 0.5f, 0}})};
  Clip c = parse(d);
  const TrackGroup& t = c.groups.at(0);
  ASSERT_EQ(t.L1, 6);
  ASSERT_EQ(t.L2, 6);
  EXPECT_EQ(t.sl, 0);
  EXPECT_EQ(t.sr, 0);
  EXPECT_EQ(t.locs[1], Vector(1, 2, 3));
  for (int f = 2; f < 6; ++f) EXPECT_EQ(t.locs[size_t(f)], Vector(2, 0, 0));
  EXPECT_EQ(t.rots[0], (RotSlots{0, 0, 0, 1}));  // s3 rebuilt from s0..s2
  const RotSlots over = t.rots[5];               // 0.36 + 0.64 + 0.25 > 1: s3 is 0
  EXPECT_EQ(over[3], 0.0);
  EXPECT_NEAR(over[0], 0.6, 1e-7);

  // Key times 2 and 6 with begin 1: frame 1 holds the first key, frame 3 is
  // a quarter of the way, frame 6 is the key itself.
  d.begin = 1;
  d.end = 7;
  StckGroupDesc g = group(0, {{0, 0, 0}, {4, -8, 2}}, {identity_slots(), identity_slots()});
  g.loc_times = {2, 6};
  d.groups = {g};
  c = parse(d);
  const TrackGroup& u = c.groups.at(0);
  ASSERT_EQ(u.L1, 7);
  EXPECT_EQ(u.sl, 1);
  EXPECT_EQ(u.locs[0], Vector(0, 0, 0));
  EXPECT_EQ(u.locs[2], Vector(1, -2, 0.5));
  EXPECT_EQ(u.locs[5], Vector(4, -8, 2));
  EXPECT_EQ(u.locs[6], Vector(4, -8, 2));
}

// The expected interpolation, written out once more from its definition.
RotSlots blend(const RotSlots& q0, const RotSlots& q1, double a, bool spherical) {
  double c = 0;
  for (int i = 0; i < 4; ++i) c += q0[size_t(i)] * q1[size_t(i)];
  const double sign = c < 0 ? -1 : 1;
  c = std::fabs(c);
  double f1 = 1 - a, f2 = a;
  if (spherical) {
    const double th = std::acos(c);
    f1 = std::sin((1 - a) * th) / std::sin(th);
    f2 = std::sin(a * th) / std::sin(th);
  }
  RotSlots q;
  double n = 0;
  for (int i = 0; i < 4; ++i) {
    q[size_t(i)] = q0[size_t(i)] * f1 + q1[size_t(i)] * f2 * sign;
    n += q[size_t(i)] * q[size_t(i)];
  }
  for (double& x : q) x /= std::sqrt(n);
  return q;
}

// One key per frame straight from the definition: before the first key time
// its key, from the last its key, between them the first segment k with
// T[k] <= f <= T[k+1] (a frame on a key time takes that key), and the last
// key where times out of order leave no segment.
template <class V, class Mix>
std::vector<V> reference_bake(const std::vector<int16_t>& times, const std::vector<V>& keys, int64_t begin,
                              int64_t nframes, Mix mix) {
  std::vector<int64_t> t;
  for (size_t k = 0; k < keys.size(); ++k) t.push_back(times.empty() ? int64_t(k) : times[k]);
  std::vector<V> out;
  for (int64_t f = begin; f < begin + nframes; ++f) {
    if (f <= t.front()) {
      out.push_back(keys.front());
    } else if (f >= t.back()) {
      out.push_back(keys.back());
    } else {
      size_t k = 0;
      while (k + 1 < t.size() && !(t[k] <= f && f <= t[k + 1])) ++k;
      if (k + 1 == t.size())
        out.push_back(keys.back());
      else if (t[k] == f)
        out.push_back(keys[k]);
      else if (t[k + 1] == f)
        out.push_back(keys[k + 1]);
      else
        out.push_back(mix(keys[k], keys[k + 1], double(f - t[k]) / double(t[k + 1] - t[k])));
    }
  }
  return out;
}

// The bake walks a track's segments once; every key must still be the one
// the definition gives, to the bit: sorted times with repeats, times out of
// order, spans starting before, inside and after the keys, rotations close
// (linear) and far apart (spherical), negated neighbours.
TEST(Stck, Version2BakeMatchesTheDefinitionFrameByFrame) {
  uint32_t seed = 7;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  auto lerp = [](const Vector& a, const Vector& b, double x) { return a + (b - a) * x; };
  for (int trial = 0; trial < 300; ++trial) {
    StckDesc d = one_group(2);
    d.begin = next(12);
    d.end = d.begin + next(50);
    const int nk = 1 + int(next(9));
    const int order = trial % 4;  // 0 frame = index, 1 rising, 2 rising with repeats, 3 any order
    StckGroupDesc g;
    int16_t t = int16_t(int(next(16)) - 4);
    std::vector<int16_t> times;
    for (int k = 0; k < nk; ++k) {
      if (order == 3) {
        times.push_back(int16_t(int(next(70)) - 5));
      } else {
        times.push_back(t);
        t = int16_t(t + (order == 2 ? next(3) : 1 + next(8)));
      }
      g.locs.push_back({float(next(200)) / 8.0f - 12, float(next(50)), -float(next(90)) / 3.0f});
      std::array<float, 4> q = rotation_slots({double(next(5)) - 2, 1, double(next(3))},
                                              trial % 2 ? double(next(30)) : double(next(170)));
      g.rots.push_back(q);
    }
    if (order != 0) {
      g.loc_times = times;
      g.rot_times = times;
    }
    d.groups = {g};
    const Clip c = parse(d);
    const TrackGroup& tg = c.groups.at(0);
    std::vector<Vector> locs;
    std::vector<RotSlots> rots;
    for (const auto& v : g.locs) locs.push_back(Vector(v[0], v[1], v[2]));
    for (const auto& q : g.rots) rots.push_back({q[0], q[1], q[2], slot_s3(q[0], q[1], q[2])});
    const std::vector<int16_t> none;
    const auto want_locs = reference_bake(order ? times : none, locs, c.begin, c.nframes, lerp);
    const auto want_rots = reference_bake(order ? times : none, rots, c.begin, c.nframes, engine_slerp);
    ASSERT_EQ(tg.locs.size(), want_locs.size());
    ASSERT_EQ(tg.rots.size(), want_rots.size());
    for (size_t f = 0; f < want_locs.size(); ++f) {
      EXPECT_EQ(tg.locs[f], want_locs[f]) << "trial " << trial << " frame " << f;
      EXPECT_EQ(tg.rots[f], want_rots[f]) << "trial " << trial << " frame " << f;
    }
  }
}

TEST(Stck, RotationKeysBlendLinearlyWhenCloseAndSphericallyOtherwise) {
  struct Case {
    float s0;        // second key (s0, 0, 0, s3 rebuilt); the first is the identity
    bool spherical;  // dot 0.8 blends linearly, 0.7 spherically
  };
  for (const Case& k : {Case{0.6f, false}, Case{0.71414284f, true}}) {
    StckDesc d = one_group(2);
    d.end = 4;
    StckGroupDesc g = group(0, {{0, 0, 0}}, {identity_slots(), {k.s0, 0, 0, 0}});
    g.rot_times = {0, 4};
    d.groups = {g};
    const RotSlots q0{0, 0, 0, 1}, q1{k.s0, 0, 0, slot_s3(k.s0, 0, 0)};
    const RotSlots got = parse(d).groups.at(0).rots[1];  // a = 0.25
    const RotSlots want = blend(q0, q1, 0.25, k.spherical), other = blend(q0, q1, 0.25, !k.spherical);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[size_t(i)], want[size_t(i)], 1e-12) << k.s0;
    EXPECT_GT(std::fabs(want[0] - other[0]), 1e-5);  // the two rules differ here
  }

  // A negated key is the same rotation: the blend takes the shorter way.
  const RotSlots a{0.8, 0, 0, 0.6}, b{0.1, 0.7, 0.1, 0.7};
  const RotSlots nb{-b[0], -b[1], -b[2], -b[3]};
  for (double t : {0.0, 0.3, 1.0}) {
    const RotSlots p = engine_slerp(a, b, t), q = engine_slerp(a, nb, t);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(p[size_t(i)], q[size_t(i)], 1e-12);
  }
  const RotSlots zero = engine_slerp({1, 0, 0, 0}, {-1, 0, 0, 0}, 0.5);  // blends to nothing
  for (double x : zero) EXPECT_TRUE(std::isfinite(x));
}

Skeleton two_bone_skeleton(uint32_t child_flag) {
  BonDesc d;
  BonBoneDesc root, child;
  root.name = "root";
  root.m1 = stored_matrix(Matrix::Translation(Vector(0, 1, 0)));
  child.name = "child";
  child.parent = 0;
  child.flag = child_flag;
  child.m1 = stored_matrix(Matrix::Translation(Vector(0, 2, 0)));
  d.bones = {root, child};
  link_children(d);
  std::string bytes = write_bon(d);
  return BON_Loader(bytes).parse();
}

TEST(StckSample, UnanimatedBonesKeepTheirRestAndTracksGiveTRMatrices) {
  const Skeleton sk = two_bone_skeleton(0);
  StckDesc d = one_group(1);
  d.end = 9;
  // Rotation slots (s0, s1, s2, s3) = (0, 0, sin 45, cos 45): 90 degrees about z.
  const auto r90 = rotation_slots({0, 0, 1}, 90);
  StckGroupDesc g = group(1, {{0, 5, 0}, {0, 6, 0}}, {identity_slots(), r90});
  g.rot_start_ms = 100;                                       // frame 3 at 30 fps
  d.groups = {g, group(9, {{7, 7, 7}}, {identity_slots()})};  // bone 9 does not exist
  Clip c = parse(d, &sk);

  std::vector<Matrix> l = sample_local_matrices(c, 0);
  ASSERT_EQ(l.size(), 2u);
  expect_near(l[0], sk.bones[0].glob);  // rest local of the root
  expect_near(l[1], Matrix::Translation(Vector(0, 5, 0)));

  const Matrix rz({{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}});
  struct Case {
    int64_t frame;
    double y;
    bool rotated;
  };
  // Before a track starts its first key holds, after its end its last.
  for (const Case& k : {Case{-5, 5, false}, Case{3, 6, false}, Case{4, 6, true}, Case{500, 6, true},
                        Case{INT64_MIN, 5, false}, Case{INT64_MAX, 6, true}}) {
    l = sample_local_matrices(c, k.frame);
    expect_near(l[1], Matrix::Translation(Vector(0, k.y, 0)) * (k.rotated ? rz : Matrix::identity()), 1e-6);
  }

  // A clip without groups is the rest pose.
  StckDesc none = one_group(1);
  none.groups.clear();
  const Clip rest = parse(none, &sk);
  PoseWorld pw = sample_pose_world(rest, 0);
  for (size_t b = 0; b < 2; ++b) {
    expect_near(pw.glob[b], sk.bones[b].glob);
    expect_near(pw.world[b], sk.bones[b].matrix_local);
  }
  pw = sample_pose_world(c, 4);
  expect_near(pw.glob[1], sk.bones[0].glob * Matrix::Translation(Vector(0, 6, 0)) * rz, 1e-6);
  expect_near(pw.world[1], to_viewer_basis(pw.glob[1]));
}

TEST(StckSample, MirroredAnimatedBoneIsFlippedAfterSampling) {
  const auto r = rotation_slots({1, 2, 3}, 40);
  StckDesc d = one_group(2);
  d.groups = {group(1, {{1, 2, 3}}, {r})};
  const Skeleton plain = two_bone_skeleton(0), mirrored = two_bone_skeleton(2);
  const Matrix a = sample_local_matrices(parse(d, &plain), 0)[1];
  const Matrix b = sample_local_matrices(parse(d, &mirrored), 0)[1];
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) {
      const double sign = col == 0 && row < 3 ? -1 : 1;
      EXPECT_EQ(b(row, col), sign * a(row, col)) << row << "," << col;
    }
  EXPECT_EQ(b.translation(), Vector(1, 2, 3));
  // The rest pose already carries the flip: unanimated, the child's glob is
  // the skeleton's.
  StckDesc none = one_group(2);
  none.groups.clear();
  expect_near(sample_pose_world(parse(none, &mirrored), 0).glob[1], mirrored.bones[1].glob);
}

TEST(StckSample, ParentsComeFirstAndEmptyTracksHoldTheRest) {
  // A hand-made skeleton whose parent comes after its child.
  Skeleton sk;
  sk.bones.resize(2);
  sk.bones[0].parent = 1;
  sk.bones[0].matrix_local = to_viewer_basis(Matrix::Translation(Vector(1, 1, 0)));
  sk.bones[1].matrix_local = to_viewer_basis(Matrix::Translation(Vector(1, 0, 0)));
  StckDesc d = one_group(1);
  d.groups = {group(1, {{0, 0, 4}}, {identity_slots()}), group(0, {}, {identity_slots()})};
  const Clip c = parse(d, &sk);
  const PoseWorld pw = sample_pose_world(c, 0);
  expect_near(pw.glob[1], Matrix::Translation(Vector(0, 0, 4)));
  // Bone 0 has a group without position keys: it stays at its rest local
  // (0, 1, 0) below its animated parent.
  expect_near(pw.glob[0], Matrix::Translation(Vector(0, 1, 4)));

  const Clip unbound = parse(d);
  EXPECT_TRUE(sample_local_matrices(unbound, 0).empty());
  EXPECT_TRUE(sample_pose_world(unbound, 0).world.empty());
}

TEST(Stck, FigureClipsOfBothVersionsAgree) {
  std::string bon = write_bon(figure_skeleton());
  const Skeleton sk = BON_Loader(bon).parse();
  for (auto make : {figure_idle_clip, figure_walk_clip}) {
    const Clip v1 = parse(make(1, 2.0f), &sk), v2 = parse(make(2, 2.0f), &sk);
    ASSERT_EQ(v1.nframes, v2.nframes);
    ASSERT_EQ(v2.groups.size(), v1.groups.size());
    for (int64_t f = 0; f < v1.nframes; ++f) {
      const PoseWorld a = sample_pose_world(v1, f), b = sample_pose_world(v2, f);
      for (size_t i = 0; i < a.world.size(); ++i) expect_near(a.world[i], b.world[i], 0.02);
    }
  }
  // Frame 0 of the idle clip is the rest pose.
  const PoseWorld p = sample_pose_world(parse(figure_idle_clip(1, 2.0f), &sk), 0);
  for (size_t i = 0; i < sk.bones.size(); ++i) expect_near(p.world[i], sk.bones[i].matrix_local, 1e-6);
}

}  // namespace
}  // namespace tessaro
