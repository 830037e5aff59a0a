/*
 * Builds skeleton, manifest and animation clip files as byte strings in memory, and supplies a
 * small test figure to fill them with. The three write_ functions turn plain description structs
 * into bytes in exactly the order a reader consumes them, and do not check that the contents
 * agree, so a test can write counts that contradict the data. The figure functions work one level
 * up: they derive skeleton and clips from one joint table, so bone indices, rest offsets and key
 * positions match as long as the same height is passed to both.
 */
#include "support/anim_writer.h"

#include <cmath>

#include "formats/pw_str.h"
#include "support/writer.h"

namespace tessaro::testing {

namespace {
constexpr double kPi = 3.14159265358979323846;
}  // namespace

// Storing column by column puts the translation, m(0..2, 3), at f[12], f[13] and f[14], which is
// the fourth row of a row-vector matrix.
std::array<float, 16> stored_matrix(const Matrix& m) {
  std::array<float, 16> f{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) f[size_t(4 * c + r)] = float(m(r, c));
  return f;
}

std::array<float, 16> stored_identity() { return stored_matrix(Matrix::identity()); }

// ---- BON -------------------------------------------------------------------
void link_children(BonDesc& d) {
  // Clearing first makes a second call harmless; without it the child lists would grow by another
  // copy.
  for (auto& b : d.bones) b.children.clear();
  for (size_t i = 0; i < d.bones.size(); ++i) {
    const int32_t p = d.bones[i].parent;
    // Roots (-1) and parents beyond the last bone are in nobody's list. Children come out in
    // ascending bone index because the loop runs in that order.
    if (p >= 0 && size_t(p) < d.bones.size()) d.bones[size_t(p)].children.push_back(uint32_t(i));
  }
}

// The name goes out as the bytes given, with no conversion to GBK, so a caller with UTF-8 text
// must convert it first, as write_bon does.
std::string type5_hook_record(const std::string& raw_name, int32_t a, int32_t bone,
                              const std::array<float, 16>& matrix) {
  Bytes b;
  b.pw_str_raw(raw_name).i32(a).i32(bone);
  for (float v : matrix) b.f32(v);
  return b.data;
}

std::string write_bon(const BonDesc& d) {
  Bytes b;
  b.raw("BONEDATA");
  b.u32(d.type);
  // A negative override means "use the real size", so 0 is a valid false count. The override is 64
  // bits wide so that it can hold the full uint32 range beside the -1 marker.
  b.u32(uint32_t(d.bone_count_override >= 0 ? d.bone_count_override : int64_t(d.bones.size())));
  b.u32(0);
  b.u32(uint32_t(d.hook_count_override >= 0 ? d.hook_count_override : int64_t(d.hooks.size())));
  b.u32(0).u32(0);
  b.u32(d.fps);
  b.zeros(64);
  for (const auto& bone : d.bones) {
    // The child count comes from the list itself, not from the parents, so a skeleton whose
    // link_children call was skipped is written with the lists it has.
    b.pw_str(bone.name).u32(bone.flag).i32(bone.parent).u32(0).u32(uint32_t(bone.children.size()));
    for (float v : bone.m1) b.f32(v);
    for (float v : bone.m2) b.f32(v);
    for (uint32_t c : bone.children) b.u32(c);
  }
  if (d.type == 5) {
    b.raw(d.type5_block);
    for (size_t i = 0; i < d.hooks.size(); ++i) {
      const auto& h = d.hooks[i];
      // A missing or empty raw name falls back to the hook's own name in GBK; type5_raw_names may
      // therefore be shorter than the hook list.
      std::string raw = i < d.type5_raw_names.size() && !d.type5_raw_names[i].empty() ? d.type5_raw_names[i]
                                                                                      : utf8_to_gbk(h.name);
      b.raw(type5_hook_record(raw, h.a, h.bone, h.matrix));
    }
  } else {
    // The other types carry two tables between bones and hooks: the bone indices in order, then
    // the bone names again, each followed by 12 zero bytes.
    for (size_t i = 0; i < d.bones.size(); ++i) b.u32(uint32_t(i));
    for (const auto& bone : d.bones) b.pw_str(bone.name).zeros(12);
    for (const auto& h : d.hooks) {
      b.pw_str(h.name).i32(h.a).i32(h.bone);
      for (float v : h.matrix) b.f32(v);
    }
  }
  return b.data;
}

// ---- SMD -------------------------------------------------------------------
std::string write_smd(const SmdDesc& d) {
  Bytes b;
  // The explicit length keeps the closing NUL as the eighth byte; built from the bare literal, the
  // string would stop at seven and shift everything after it.
  b.raw(std::string("MOXBSMD\0", 8));
  b.i32(d.version).i32(0);
  b.i32(int32_t(d.action_count_override >= 0 ? d.action_count_override : int64_t(d.actions.size())));
  b.zeros(68);
  b.pw_str(d.bon).pw_str(d.ski).pw_str(d.phy);
  // Old versions end after the three paths. The header still holds the action count, though no
  // action records follow.
  if (d.version <= 5) return b.data;
  b.pw_str(d.anim_dir);
  const size_t gap = d.version >= 9 ? 12 : 8;
  for (const auto& a : d.actions) b.pw_str(a.name).zeros(gap).pw_str(a.fname);
  return b.data;
}

// ---- STCK ------------------------------------------------------------------
namespace {

// Writes one version 2 track. N is 3 for positions and 4 for rotations, but three components are
// written either way; a reader can recover the fourth of a unit quaternion as the positive root of
// 1 - x² - y² - z².
template <size_t N>
void v2_track(Bytes& b, const std::vector<std::array<float, N>>& values, const std::vector<int16_t>& times,
              int64_t count_override, size_t head_gap) {
  b.i32(int32_t(count_override >= 0 ? count_override : int64_t(values.size())));
  b.zeros(head_gap);
  for (const auto& v : values)
    for (size_t i = 0; i < 3; ++i) b.f32(v[i]);
  b.i32(times.empty() ? int32_t(values.size()) * 33 : int32_t(times.back()) * 33);  // end time, not read
  // This flag tells whether key times follow. The times have no count of their own, so they must
  // be as many as the keys for the next group to start in the right place.
  b.i32(times.empty() ? 0 : 1);
  for (int16_t t : times) b.u16(uint16_t(t));
}

}  // namespace

std::string write_stck(const StckDesc& d) {
  Bytes b;
  b.raw("MOXBKCTS");
  b.u32(d.version);
  b.u32(uint32_t(d.group_count_override >= 0 ? d.group_count_override : int64_t(d.groups.size())));
  b.u32(d.begin).u32(d.end).u32(d.fps);
  for (const auto& g : d.groups) {
    // Version 1 stores full four-slot rotations and takes its key counts from the lists; the
    // per-track count overrides act only in the other branch.
    if (d.version == 1) {
      b.u32(uint32_t(g.bone)).u32(uint32_t(g.locs.size())).u32(1).u32(d.fps);
      for (const auto& v : g.locs) b.f32(v[0]).f32(v[1]).f32(v[2]);
      // The last number is the index of the final key. The empty case is tested first because
      // size() - 1 would wrap around to a huge value.
      b.u32(g.loc_start_ms).u32(0).u32(0).u32(uint32_t(g.locs.empty() ? 0 : g.locs.size() - 1));
      b.u32(uint32_t(g.rots.size())).u32(1).u32(d.fps);
      for (const auto& q : g.rots) b.f32(q[0]).f32(q[1]).f32(q[2]).f32(q[3]);
      b.u32(g.rot_start_ms).u32(0).u32(0).u32(uint32_t(g.rots.empty() ? 0 : g.rots.size() - 1));
    } else {
      b.i32(int32_t(g.bone));
      v2_track(b, g.locs, g.loc_times, g.loc_count_override, 8);
      v2_track(b, g.rots, g.rot_times, g.rot_count_override, 12);
    }
  }
  b.raw(d.trailing);
  return b.data;
}

// Makes a unit quaternion with w last. The axis may have any length except zero, since s divides
// by it: 90 degrees about (0, 0, 2) gives s = 0.7071 / 2 and so z = w = 0.7071.
std::array<float, 4> rotation_slots(std::array<double, 3> axis, double degrees) {
  const double len = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  const double half = degrees * kPi / 360.0;
  const double s = std::sin(half) / len;
  double w = std::cos(half), x = axis[0] * s, y = axis[1] * s, z = axis[2] * s;
  // A quaternion and its negative are the same rotation, so flipping all four signs is free. 270
  // degrees has w = -0.7071 and comes out as -90 degrees with w = 0.7071.
  if (w < 0) w = -w, x = -x, y = -y, z = -z;
  return {float(x), float(y), float(z), float(w)};
}

std::array<float, 4> identity_slots() { return {0, 0, 0, 1}; }

// ---- figure ----------------------------------------------------------------
namespace {

struct Joint {
  const char* name;
  int parent;
  float x, y;  // joint position / s, engine axes (z = 0)
  uint32_t flag;
};

// Parents must stand before their children, because figure_skeleton reads the parent's global
// matrix while it walks the table once.
const Joint kJoints[] = {
    {"Bip01", -1, 0.0f, 0.9f, 0},
    {"Bip01 Spine", 0, 0.0f, 1.0f, 0},
    {"Bip01 Head", 1, 0.0f, 1.65f, 0},
    {"Bip01 L UpperArm", 1, 0.45f, 1.6f, 0},
    {"Bip01 R UpperArm", 1, -0.45f, 1.6f, 2},
    {"Bip01 L Thigh", 0, 0.15f, 0.9f, 0},
    {"Bip01 R Thigh", 0, -0.15f, 0.9f, 0},
};
constexpr size_t kJointCount = sizeof(kJoints) / sizeof(kJoints[0]);

// Gives the joint's position relative to its parent, scaled: the right upper arm is (-0.45, 1.6) -
// (0, 1.0) = (-0.45, 0.6) at s = 1. A root keeps its absolute position.
std::array<float, 3> rest_offset(size_t i, float s) {
  const Joint& j = kJoints[i];
  if (j.parent < 0) return {j.x * s, j.y * s, 0};
  const Joint& p = kJoints[size_t(j.parent)];
  return {(j.x - p.x) * s, (j.y - p.y) * s, 0};
}

Matrix translation(float x, float y, float z) { return Matrix::Translation(Vector(x, y, z)); }

// Keys of one frame each for `bone`: its rest offset (the y bobbing by `bob`)
// and a swing of amp_deg * sin(t) about `axis`, `cycles` times over the clip.
StckGroupDesc track_group(int bone, float s, int frames, std::array<double, 3> axis, double amp_deg,
                          double cycles, double phase, float bob = 0) {
  StckGroupDesc g;
  g.bone = bone;
  const auto off = rest_offset(size_t(bone), s);
  for (int f = 0; f < frames; ++f) {
    // Dividing by frames, not frames - 1, leaves the last key one step short of the first, so a
    // loop does not hold the same pose twice. With 60 frames and one cycle, frame 15 is the peak
    // of the swing.
    const double t = 2.0 * kPi * cycles * f / frames + phase;
    // The doubled angle makes the bob run twice per swing cycle, once for each step of a walk.
    g.locs.push_back({off[0], off[1] + float(bob * std::cos(2 * t)), off[2]});
    g.rots.push_back(rotation_slots(axis, amp_deg * std::sin(t)));
  }
  return g;
}

// Version 2 keeps every `step`-th key (and the last) with its frame number.
StckDesc sparse(StckDesc d, int step) {
  for (auto& g : d.groups) {
    StckGroupDesc out;
    out.bone = g.bone;
    const int n = int(g.locs.size());
    for (int f = 0; f < n; ++f) {
      // With 60 frames and step 6 this keeps 0, 6, ... 54 and 59, eleven keys; the final one is
      // kept so that the track still reaches the clip's end.
      if (f % step != 0 && f != n - 1) continue;
      out.locs.push_back(g.locs[size_t(f)]);
      out.rots.push_back(g.rots[size_t(f)]);
      out.loc_times.push_back(int16_t(f));
      out.rot_times.push_back(int16_t(f));
    }
    g = out;
  }
  return d;
}

}  // namespace

// Names must match exactly. An unknown name gives -1, which track_group must not be handed because
// it indexes the joint table with it.
int figure_bone(const std::string& name) {
  for (size_t i = 0; i < kJointCount; ++i)
    if (name == kJoints[i].name) return int(i);
  return -1;
}

BonDesc figure_skeleton(float height, uint32_t type) {
  const float s = height / 2.0f;
  BonDesc d;
  d.type = type;
  d.fps = 30;
  std::vector<Matrix> glob(kJointCount);
  for (size_t i = 0; i < kJointCount; ++i) {
    const Joint& j = kJoints[i];
    const auto off = rest_offset(i, s);
    BonBoneDesc b;
    b.name = j.name;
    b.parent = j.parent;
    b.flag = j.flag;
    Matrix local = translation(off[0], off[1], off[2]);
    // Stored before the mirroring below: the file's rest matrix stays a pure translation, and the
    // flag alone tells the reader to mirror.
    b.m1 = stored_matrix(local);
    // Negating the first column flips the bone's x axis and leaves its position, the fourth
    // column, where it was.
    if (j.flag & 2)
      for (int r = 0; r < 3; ++r) local(r, 0) = -local(r, 0);
    glob[i] = j.parent >= 0 ? glob[size_t(j.parent)] * local : local;
    // The inverse is taken of the mirrored global matrix, so a reader that applies the flag gets
    // the identity from global times init in the rest pose.
    b.m2 = stored_matrix(glob[i].inverted());
    d.bones.push_back(b);
  }
  // Has to come after the loop, when the bone list is complete.
  link_children(d);
  d.hooks = {
      {"HH_weapon", 0, figure_bone("Bip01 R UpperArm"), stored_matrix(translation(0, -0.6f * s, 0))},
      {"CC_head", 0, figure_bone("Bip01 Head"), stored_matrix(translation(0, 0.2f * s, 0))},
      {"HH_root", 0, -1, stored_matrix(translation(0, 0.9f * s, 0))},
  };
  if (type == 5) d.type5_block = std::string(37, '\x07');
  return d;
}

StckDesc figure_idle_clip(uint32_t version, float height) {
  const float s = height / 2.0f;
  const int frames = 60;
  StckDesc d;
  d.version = 1;
  d.begin = 0;
  d.end = frames - 1;
  d.fps = 30;
  d.groups = {
      track_group(figure_bone("Bip01 Spine"), s, frames, {0, 0, 1}, 3.0, 1, 0),
      track_group(figure_bone("Bip01 Head"), s, frames, {1, 0, 0}, 6.0, 2, 0),
      track_group(figure_bone("Bip01 L UpperArm"), s, frames, {0, 0, 1}, 4.0, 1, 0),
      track_group(figure_bone("Bip01 R UpperArm"), s, frames, {0, 0, 1}, 4.0, 1, 0),
  };
  // The dense version 1 clip is built first and is also what any version other than 2 gets.
  if (version != 2) return d;
  d = sparse(d, 6);
  d.version = 2;
  // The spine's position never moves: one key, no key times.
  d.groups[0].locs.resize(1);
  // Must go together with the cut to one position: the eleven leftover times would otherwise be
  // written after a single key. The rotation track keeps its times.
  d.groups[0].loc_times.clear();
  return d;
}

StckDesc figure_walk_clip(uint32_t version, float height) {
  const float s = height / 2.0f;
  const int frames = 30;
  StckDesc d;
  d.version = 1;
  d.begin = 0;
  d.end = frames - 1;
  d.fps = 30;
  // Each arm swings against the leg of its own side, shown by the opposite signs. The bob is
  // multiplied by s so that it grows with the figure.
  d.groups = {
      track_group(figure_bone("Bip01"), s, frames, {0, 1, 0}, 5.0, 1, 0, 0.03f * s),
      track_group(figure_bone("Bip01 Spine"), s, frames, {0, 1, 0}, -4.0, 1, 0),
      track_group(figure_bone("Bip01 Head"), s, frames, {0, 1, 0}, 3.0, 1, 0),
      track_group(figure_bone("Bip01 L UpperArm"), s, frames, {1, 0, 0}, -25.0, 1, 0),
      track_group(figure_bone("Bip01 R UpperArm"), s, frames, {1, 0, 0}, 25.0, 1, 0),
      track_group(figure_bone("Bip01 L Thigh"), s, frames, {1, 0, 0}, 30.0, 1, 0),
      track_group(figure_bone("Bip01 R Thigh"), s, frames, {1, 0, 0}, -30.0, 1, 0),
  };
  if (version != 2) return d;
  d = sparse(d, 3);
  d.version = 2;
  return d;
}

SmdDesc figure_manifest(const std::string& stem) {
  SmdDesc d;
  d.version = 9;
  d.bon = "models\\npc\\" + stem + ".bon";
  d.ski = "models\\npc\\" + stem + ".ski";
  d.phy = "models\\npc\\" + stem + ".phy";
  d.anim_dir = "models\\npc\\anim";
  // One clip name comes without its extension and one with it, so a reader meets both forms.
  d.actions = {{"站立", "figure_idle"}, {"行走", "figure_walk.stck"}};
  return d;
}

}  // namespace tessaro::testing
