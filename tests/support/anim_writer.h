// The test writer for skeletons, manifests and animation clips.
//
// Sections:
//   BON    BonDesc, write_bon (type 5 and the other types)
//   SMD    SmdDesc, write_smd (versions up to 5, 6 to 8, 9 and above)
//   STCK   StckDesc, write_stck (versions 1 and 2, with or without key times)
//   figure a skeleton matching make_figure's bips, its manifest and clips
//
// Matrices are given in the column-vector convention of formats/pw_math.h and
// stored the engine's way (four rows of a matrix for row vectors).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/pw_math.h"

namespace tessaro::testing {

// Sixteen stored floats of a 4 x 4 matrix: f[4c + r] = m[r][c].
std::array<float, 16> stored_matrix(const Matrix& m);
std::array<float, 16> stored_identity();

// ---- BON -------------------------------------------------------------------
struct BonBoneDesc {
  std::string name;
  uint32_t flag = 0;
  int32_t parent = -1;
  std::array<float, 16> m1 = stored_identity();  // rest transform relative to the parent
  std::array<float, 16> m2 = stored_identity();  // init matrix
  std::vector<uint32_t> children;                // written as given (see link_children)
};

struct BonHookDesc {
  std::string name;
  int32_t a = 0;
  int32_t bone = 0;
  std::array<float, 16> matrix = stored_identity();
};

struct BonDesc {
  uint32_t type = 6;
  uint32_t fps = 30;
  std::vector<BonBoneDesc> bones;
  std::vector<BonHookDesc> hooks;
  // Type 5: the bytes written between the bones and the hook records.
  std::string type5_block;
  // Type 5: hook names written as these raw bytes instead of GBK of `name`
  // (one entry per hook, empty entries take the name).
  std::vector<std::string> type5_raw_names;
  // Header counts written instead of the real ones when set (hostile files).
  int64_t bone_count_override = -1;
  int64_t hook_count_override = -1;
};

// Fills every bone's children from the parents.
void link_children(BonDesc& d);
std::string write_bon(const BonDesc& d);
// One type 5 hook record: name length, name bytes, a, bone, matrix.
std::string type5_hook_record(const std::string& raw_name, int32_t a, int32_t bone,
                              const std::array<float, 16>& matrix = stored_identity());

// ---- SMD -------------------------------------------------------------------
struct SmdActionDesc {
  std::string name;
  std::string fname;
};

struct SmdDesc {
  int32_t version = 9;
  std::string bon, ski, phy, anim_dir;  // stored paths
  std::vector<SmdActionDesc> actions;   // written for version 6 and above
  int64_t action_count_override = -1;   // header count instead of actions.size()
};

std::string write_smd(const SmdDesc& d);

// ---- STCK ------------------------------------------------------------------
struct StckGroupDesc {
  int64_t bone = 0;  // uint32 in version 1, int32 in version 2
  std::vector<std::array<float, 3>> locs;
  std::vector<std::array<float, 4>> rots;  // slots s0..s3; version 2 writes s0..s2
  // Version 1: the tracks' start times in milliseconds.
  uint32_t loc_start_ms = 0, rot_start_ms = 0;
  // Version 2: each key's frame; empty writes C = 0 (key k at frame k).
  std::vector<int16_t> loc_times, rot_times;
  // Version 2: key counts written instead of the real ones when set.
  int64_t loc_count_override = -1, rot_count_override = -1;
};

struct StckDesc {
  uint32_t version = 2;
  uint32_t begin = 0, end = 0, fps = 30;
  std::vector<StckGroupDesc> groups;
  int64_t group_count_override = -1;
  std::string trailing;  // bytes appended after the last group
};

std::string write_stck(const StckDesc& d);

// Rotation slots (s0, s1, s2, s3) of a rotation by `degrees` about an axis
// (engine axes, normalised here), with s3 >= 0 so that version 2 keeps it.
std::array<float, 4> rotation_slots(std::array<double, 3> axis, double degrees);
std::array<float, 4> identity_slots();

// ---- figure ----------------------------------------------------------------
// A skeleton for make_figure(height): a root "Bip01" at the hips, then the
// bones named by figure_bips() (spine and thighs under the root, head and
// arms under the spine), each at its joint, identity rotations. The right
// upper arm is a mirrored bone. Init matrices are the inverse rest matrices,
// so the rest pose leaves the mesh where it was authored. Hooks: "HH_weapon"
// below the right arm, "CC_head" above the head, "HH_root" on the model.
BonDesc figure_skeleton(float height = 2.0f, uint32_t type = 6);
// Bone indices of figure_skeleton, matching figure_bips() order (the root is 0).
int figure_bone(const std::string& name);
// An idle-like loop: 60 frames, a slow sway of the spine and a nod of the head.
StckDesc figure_idle_clip(uint32_t version, float height = 2.0f);
// A livelier loop: 30 frames of walking, legs and arms swinging, the root bobbing.
StckDesc figure_walk_clip(uint32_t version, float height = 2.0f);
// A manifest for `stem`.bon / `stem`.ski with the actions "站立" (clip
// figure_idle) and "行走" (clip figure_walk) in the folder "anim".
SmdDesc figure_manifest(const std::string& stem);

}  // namespace tessaro::testing
