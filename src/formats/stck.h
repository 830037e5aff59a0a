// Animation clip reader and pose sampler (.stck).
//
// Both versions of the format read into one Clip: per animated bone a track
// of parent-relative positions and one of rotation slots, one key per frame
// from the track's first frame on. Version 2 stores sparse keys; they are
// baked at load time with the engine's interpolation, so both versions share
// one sampling path. Sampling gives engine-space matrices and, chained down
// the skeleton, poses in engine space and in the viewer basis.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/bon.h"
#include "formats/pw_math.h"

namespace tessaro {

// Rotation keys whose dot product exceeds 1 - SLERP_EPSILON blend linearly.
constexpr double SLERP_EPSILON = 0.25;
// Most keys a version 2 bake may produce (frames times groups), and most
// frames a clip of either version may span.
constexpr uint64_t STCK_MAX_BAKED_KEYS = 16'000'000;
// Memory of one key of a track group: a position and four rotation slots.
constexpr uint64_t STCK_KEY_BYTES = 3 * sizeof(double) + 4 * sizeof(double);
// Key memory the clips of one animator may hold together.
constexpr uint64_t CLIP_KEY_BUDGET_BYTES = 256ull << 20;
constexpr size_t STCK_HEADER_SIZE = 28;

// Four rotation slots (s0, s1, s2, s3) in file order; the rotation is that of
// the quaternion (w, x, y, z) = (s3, s0, s1, s2).
using RotSlots = std::array<double, 4>;

// One animated bone: locs[i] is the key of frame sl + i, rots[i] of frame
// sr + i. Positions are parent-relative, engine axes.
struct TrackGroup {
  std::vector<Vector> locs;
  std::vector<RotSlots> rots;
  int64_t L1 = 0, L2 = 0;  // locs.size(), rots.size()
  int64_t sl = 0, sr = 0;  // frame of the first position / rotation key
};

// Track groups by bone index, kept in ascending bone order in one array
// (a clip holds one group per animated bone, almost always read in order,
// so inserting is an append and freeing a clip frees one block).
//
// Copies share the array: clip records copied from one loaded file (actions
// that name the same clip) hold its keys once. A change through a copy
// (operator[], clear, a non-const iterator) first makes that copy's own.
class GroupMap {
 public:
  using value_type = std::pair<int64_t, TrackGroup>;
  using iterator = std::vector<value_type>::iterator;
  using const_iterator = std::vector<value_type>::const_iterator;

  iterator begin() { return own().begin(); }
  iterator end() { return own().end(); }
  const_iterator begin() const { return items().begin(); }
  const_iterator end() const { return items().end(); }
  size_t size() const { return items().size(); }
  bool empty() const { return items().empty(); }
  void clear() { items_.reset(); }
  size_t count(int64_t bone) const { return find(bone) != items().end() ? 1 : 0; }
  // Throws std::out_of_range when the bone has no group.
  const TrackGroup& at(int64_t bone) const;
  // The bone's group, a new empty one inserted in order when it has none.
  TrackGroup& operator[](int64_t bone);
  // True when both hold the very same array.
  bool shares_keys_with(const GroupMap& other) const { return items_ && items_ == other.items_; }

 private:
  const std::vector<value_type>& items() const;
  std::vector<value_type>& own();
  const_iterator find(int64_t bone) const;
  std::shared_ptr<std::vector<value_type>> items_;
};

struct Clip {
  std::string name;
  int64_t begin = 0, end = 0, fps = 0;
  int64_t nframes = 1;  // end - begin + 1, at least 1
  // Bone index to its track group; a later group for a bone replaces an
  // earlier one. Version 1 stores unsigned indices, version 2 signed ones.
  GroupMap groups;
  // The skeleton the clip was loaded for; not owned, must outlive the clip
  // while it is sampled. Null: sampling gives empty results.
  const Skeleton* skeleton = nullptr;
  // Each bone's parent-relative rest matrix (engine axes), used for bones
  // without a group; filled at load from `skeleton`, shared by the clips of
  // one skeleton when the loader is given them.
  std::shared_ptr<const std::vector<Matrix>> rest_locals;

  int64_t frame_count() const { return nframes; }
};

// Key memory shared by the clips of one owner. A load takes what its keys
// will need, computed from the counts before anything is allocated or baked,
// and fails when more than what is left is asked for; a failed load takes
// nothing.
class KeyBudget {
 public:
  explicit KeyBudget(uint64_t bytes = CLIP_KEY_BUDGET_BYTES) : left_(bytes) {}
  uint64_t left() const { return left_; }
  // Takes `bytes` when that much is left; otherwise false and nothing taken.
  bool take(uint64_t bytes) {
    if (bytes > left_) return false;
    left_ -= bytes;
    return true;
  }
  void give_back(uint64_t bytes) { left_ += bytes; }

 private:
  uint64_t left_;
};

class STCK_Loader {
 public:
  // `bytes` must outlive parse(); `skeleton` (may be null) must outlive the clip.
  STCK_Loader(std::string_view bytes, const Skeleton* skeleton = nullptr, std::string path = {});
  // The skeleton's rest_local_matrices, computed once by a caller that loads
  // many clips for one skeleton; computed per clip when not given.
  void set_rest_locals(std::shared_ptr<const std::vector<Matrix>> rest) { rest_locals_ = std::move(rest); }
  // The budget the clip's keys are taken from (must outlive parse()); a
  // fresh CLIP_KEY_BUDGET_BYTES for this one clip when none is given.
  void set_key_budget(KeyBudget* budget) { budget_ = budget; }
  // Throws FormatError with the format's Russian messages ("STCK: …",
  // "STCK v2: …"); no partial clip is returned. `name` (the path when empty)
  // becomes the clip's name.
  Clip parse(const std::string& name = {});
  uint32_t version() const { return version_; }

 private:
  std::string_view bytes_;
  const Skeleton* skeleton_;
  std::string path_;
  uint32_t version_ = 0;
  std::shared_ptr<const std::vector<Matrix>> rest_locals_;
  KeyBudget* budget_ = nullptr;
};

// Reads the file whole and parses it; IoError when it cannot be read.
Clip load_clip(const std::string& path, const Skeleton* skeleton, const std::string& name = {},
               std::shared_ptr<const std::vector<Matrix>> rest_locals = nullptr, KeyBudget* budget = nullptr);

// Parent-relative rest matrices (engine axes) of every bone of a skeleton.
std::vector<Matrix> rest_local_matrices(const Skeleton& skeleton);

// The engine's interpolation of two rotation slot tuples at a in [0, 1]:
// the shorter way round, linear above the SLERP_EPSILON threshold, spherical
// below it, normalised in both cases.
RotSlots engine_slerp(const RotSlots& q0, const RotSlots& q1, double a);

// s3 of three stored slots: sqrt(max(0, 1 - (s0^2 + s1^2 + s2^2))).
double slot_s3(double s0, double s1, double s2);

// Index i: bone i's parent-relative matrix at frame fr (engine axes), for
// every bone of the clip's skeleton.
std::vector<Matrix> sample_local_matrices(const Clip& clip, int64_t fr);

struct PoseWorld {
  std::vector<Matrix> world;  // viewer basis: P * glob * P^-1
  std::vector<Matrix> glob;   // engine space
};
// Every bone's pose at frame fr, chained parents first.
PoseWorld sample_pose_world(const Clip& clip, int64_t fr);

}  // namespace tessaro
