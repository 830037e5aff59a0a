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
#include <memory_resource>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "formats/bon.h"
#include "formats/pw_math.h"
#include "platform/fs.h"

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

// The allocator of a track's keys: a polymorphic allocator (keys from the
// clip's arena) whose resize leaves new keys unwritten, since the readers
// and bakes write every key right after. A copied track's keys go to the
// default resource, as with std::pmr.
template <class T>
class KeyAllocator : public std::pmr::polymorphic_allocator<T> {
 public:
  using std::pmr::polymorphic_allocator<T>::polymorphic_allocator;
  KeyAllocator() noexcept = default;
  KeyAllocator(const KeyAllocator&) noexcept = default;
  template <class U>
  KeyAllocator(const KeyAllocator<U>& o) noexcept : std::pmr::polymorphic_allocator<T>(o.resource()) {}
  KeyAllocator& operator=(const KeyAllocator&) = delete;
  template <class U>
  struct rebind {
    using other = KeyAllocator<U>;
  };
  KeyAllocator select_on_container_copy_construction() const noexcept { return KeyAllocator(); }
  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    // Keys are plain values (implicit-lifetime types): nothing to run.
    if constexpr (!(std::is_trivially_copyable_v<U> && std::is_trivially_destructible_v<U>))
      ::new (static_cast<void*>(p)) U();
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
template <class T>
using KeyVector = std::vector<T, KeyAllocator<T>>;

// One animated bone: locs[i] is the key of frame sl + i, rots[i] of frame
// sr + i. Positions are parent-relative, engine axes. A resize leaves the
// new keys unwritten.
//
// A loaded clip's keys come from the arena its GroupMap was given (a few
// large blocks, freed with the last clip using them); groups built in code
// use the heap.
struct TrackGroup {
  KeyVector<Vector> locs;
  KeyVector<RotSlots> rots;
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
  using iterator = std::pmr::vector<value_type>::iterator;
  using const_iterator = std::pmr::vector<value_type>::const_iterator;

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
  // The memory the keys of new groups come from: a key arena (see
  // make_clip_key_arena) shared with other clips, or one of its own sized for
  // `bytes` of keys. Set before the first group is added; ignored after.
  void use_key_arena(std::shared_ptr<std::pmr::memory_resource> arena);
  void reserve_key_bytes(size_t bytes);
  // Room for `n` groups.
  void reserve(size_t n) { own().reserve(n); }
  // True when both hold the very same array.
  bool shares_keys_with(const GroupMap& other) const { return items_ && items_ == other.items_; }

 private:
  // The groups and the arena they and their keys come from (declared first,
  // so it outlives them; null: the heap).
  struct Items {
    Items() = default;
    explicit Items(std::shared_ptr<std::pmr::memory_resource> arena)
        : keys(std::move(arena)), list(keys.get()) {}
    std::shared_ptr<std::pmr::memory_resource> keys;
    std::pmr::vector<value_type> list;
  };
  const std::pmr::vector<value_type>& items() const;
  std::pmr::vector<value_type>& own();
  const_iterator find(int64_t bone) const;
  std::shared_ptr<Items> items_;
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

// Memory for the keys of the clips one owner loads (an animator's): handed
// out in order from large blocks, which stay until the last clip using them
// goes. Blocks past the first come from alloc_big_block, so the clips of a
// model opened after another are written into pages already mapped.
// Not safe for use from two threads at once.
std::shared_ptr<std::pmr::memory_resource> make_clip_key_arena();

// What an owner reuses from one clip load to the next: the arena the keys
// come from and the buffer each file is read into.
struct ClipLoadReuse {
  std::shared_ptr<std::pmr::memory_resource> key_arena = make_clip_key_arena();
  FileBytes file;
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
  // The arena the clip's keys come from; one of the clip's own when none is
  // given.
  void set_key_arena(std::shared_ptr<std::pmr::memory_resource> arena) { arena_ = std::move(arena); }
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
  std::shared_ptr<std::pmr::memory_resource> arena_;
};

// Reads the file whole and parses it; IoError when it cannot be read.
// `reuse`: the key arena and file buffer of the owner's earlier loads.
Clip load_clip(const std::string& path, const Skeleton* skeleton, const std::string& name = {},
               std::shared_ptr<const std::vector<Matrix>> rest_locals = nullptr, KeyBudget* budget = nullptr,
               ClipLoadReuse* reuse = nullptr);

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
// The same into `out` (its memory reused).
void sample_local_matrices(const Clip& clip, int64_t fr, std::vector<Matrix>& out);

struct PoseWorld {
  std::vector<Matrix> world;  // viewer basis: P * glob * P^-1
  std::vector<Matrix> glob;   // engine space
};
// Every bone's pose at frame fr, chained parents first.
PoseWorld sample_pose_world(const Clip& clip, int64_t fr);

// The working memory of one sampling, kept by a caller that samples often.
struct PoseScratch {
  std::vector<Matrix> local;
  std::vector<uint8_t> state;
  std::vector<size_t> chain;
};
// The same into `out`, reusing its memory and that of `scratch`.
void sample_pose_world(const Clip& clip, int64_t fr, PoseWorld& out, PoseScratch& scratch);

}  // namespace tessaro
