// Sections: reading (header, version 1 groups, version 2 groups), baking
// (track values, engine interpolation), sampling.
#include "formats/stck.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <new>
#include <stdexcept>

#include "formats/byte_reader.h"
#include "formats/repr.h"
#include "platform/big_block.h"
#include "platform/fs.h"

namespace tessaro {
namespace {

constexpr std::string_view kSignature = "MOXBKCTS";
// Largest file buffer kept from one clip load for the next.
constexpr size_t kKeptFileBuffer = size_t(8) << 20;

std::string num(int64_t v) { return std::to_string(v); }

[[noreturn]] void fail(const std::string& text) { throw FormatError(text); }

// ---- version 1 ---------------------------------------------------------------
// Frames of a start time in milliseconds: ms * fps / 1000, halves to even.
int64_t ms_to_frame(uint32_t ms, uint32_t fps) {
  const uint64_t prod = uint64_t(ms) * fps;
  uint64_t q = prod / 1000;
  const uint64_t rem = prod % 1000;
  if (rem > 500 || (rem == 500 && (q & 1))) ++q;
  return int64_t(q);
}

// The group of `bone`, emptied for a fresh read. Bones usually come in
// ascending order, so a new one is put at the end without a search; a later
// group for a bone replaces the earlier one.
TrackGroup& group_slot(Clip& clip, int64_t bone) { return clip.groups[bone]; }

static_assert(STCK_KEY_BYTES == sizeof(Vector) + sizeof(RotSlots));

// Takes a load's keys from its budget and gives them back unless the load
// succeeds, so a failed clip costs the animator nothing.
class BudgetShare {
 public:
  explicit BudgetShare(KeyBudget& budget) : budget_(budget) {}
  ~BudgetShare() {
    if (!kept_) budget_.give_back(taken_);
  }
  bool take(uint64_t bytes) {
    if (!budget_.take(bytes)) return false;
    taken_ += bytes;
    return true;
  }
  void keep() { kept_ = true; }

 private:
  KeyBudget& budget_;
  uint64_t taken_ = 0;
  bool kept_ = false;
};

// A checked version 1 group inside the file's bytes.
struct V1Group {
  uint32_t bone = 0, l1 = 0, l2 = 0, loc_start = 0, rot_start = 0;
  const uint8_t* loc_keys = nullptr;
  const uint8_t* rot_keys = nullptr;
};

void read_v1_groups(ByteReader& r, uint32_t count, uint32_t fps, Clip& clip, BudgetShare& budget) {
  // First pass: check every group and pay for its keys, so that nothing is
  // converted for a file that fails. A group takes at least 60 bytes, which
  // bounds the reservation.
  std::vector<V1Group> raw;
  raw.reserve(std::min<size_t>(count, r.remaining() / 60 + 1));
  uint64_t key_bytes = 0;
  for (uint32_t g = 0; g < count; ++g) {
    auto need = [&](uint64_t n) {
      if (n > r.remaining())
        fail("STCK v1: обрыв группы " + num(g) + " (смещение " + num(int64_t(r.pos())) + ", нужно " +
             num(int64_t(n)) + " байт, осталось " + num(int64_t(r.remaining())) + ")");
    };
    V1Group v;
    need(8);
    v.bone = r.u32();
    v.l1 = r.u32();
    need(8 + uint64_t(v.l1) * 12 + 16 + 4);
    r.skip(8);
    v.loc_keys = r.cursor();
    r.skip(size_t(v.l1) * 12);
    v.loc_start = r.u32();
    r.skip(12);
    v.l2 = r.u32();
    need(8 + uint64_t(v.l2) * 16 + 16);
    r.skip(8);
    v.rot_keys = r.cursor();
    r.skip(size_t(v.l2) * 4 * RotSlots().size());
    v.rot_start = r.u32();
    r.skip(12);
    const uint64_t bytes = uint64_t(v.l1) * sizeof(Vector) + uint64_t(v.l2) * sizeof(RotSlots);
    if (!budget.take(bytes))
      fail("STCK v1: слишком много ключей (" + num(int64_t(v.l1) + int64_t(v.l2)) + ")");
    raw.push_back(v);
    key_bytes += bytes;
  }
  clip.groups.reserve_key_bytes(size_t(key_bytes));
  clip.groups.reserve(raw.size());
  for (const V1Group& v : raw) {
    TrackGroup& t = group_slot(clip, v.bone);
    // Sized without clearing: every key is written once, here.
    t.locs.clear();
    t.locs.resize(v.l1);
    Vector* loc = t.locs.data();
    const uint8_t* p = v.loc_keys;
    for (uint32_t k = 0; k < v.l1; ++k, p += 12)
      loc[k] = Vector(ByteReader::load_f32(p), ByteReader::load_f32(p + 4), ByteReader::load_f32(p + 8));
    t.rots.clear();
    t.rots.resize(v.l2);
    RotSlots* rot = t.rots.data();
    p = v.rot_keys;
    for (uint32_t k = 0; k < v.l2; ++k, p += 16)
      rot[k] = {ByteReader::load_f32(p), ByteReader::load_f32(p + 4), ByteReader::load_f32(p + 8),
                ByteReader::load_f32(p + 12)};
    t.L1 = v.l1;
    t.L2 = v.l2;
    t.sl = ms_to_frame(v.loc_start, fps);
    t.sr = ms_to_frame(v.rot_start, fps);
  }
}

// One segment of a rotation track: what engine_slerp works out from its two
// keys alone (the shorter way round, linear or spherical), so a bake pays it
// once per pair of keys and only the blend itself per frame.
class SlerpSegment {
 public:
  void set(const RotSlots& q0, const RotSlots& q1) {
    q0_ = q0;
    q1_ = q1;
    double c = q0[0] * q1[0] + q0[1] * q1[1] + q0[2] * q1[2] + q0[3] * q1[3];
    sign_ = 1.0;
    if (c < 0) {
      c = -c;
      sign_ = -1.0;
    }
    linear_ = c > 1.0 - SLERP_EPSILON;
    if (!linear_) {
      theta_ = std::acos(std::min(c, 1.0));
      s_ = std::sin(theta_);
    }
  }
  // The blend at a in [0, 1], normalised.
  RotSlots at(double a) const {
    double f1, f2;
    if (linear_) {
      f1 = 1.0 - a;
      f2 = a * sign_;
    } else {
      f1 = std::sin((1.0 - a) * theta_) / s_;
      f2 = std::sin(a * theta_) / s_ * sign_;
    }
    RotSlots q;
    double len2 = 0;
    for (int i = 0; i < 4; ++i) {
      q[i] = q0_[i] * f1 + q1_[i] * f2;
      len2 += q[i] * q[i];
    }
    const double len = std::sqrt(len2);
    const double d = len == 0 ? 1.0 : len;
    for (double& x : q) x /= d;
    return q;
  }

 private:
  RotSlots q0_{}, q1_{};
  double sign_ = 1.0, theta_ = 0.0, s_ = 1.0;
  bool linear_ = true;
};

// One segment of a position track: a + (b - a) * x.
class LerpSegment {
 public:
  void set(const Vector& a, const Vector& b) {
    a_ = a;
    step_ = b - a;
  }
  Vector at(double x) const { return a_ + step_ * x; }

 private:
  Vector a_, step_;
};

// ---- version 2 ---------------------------------------------------------------
// A validated track inside the file's bytes: nk value triples, and nk int16
// key times when `times` is set (key k at frame k otherwise).
struct V2Track {
  const uint8_t* values = nullptr;
  const uint8_t* times = nullptr;
  size_t nk = 0;
};

struct V2Group {
  int32_t bone = 0;
  V2Track pos, rot;
};

V2Track read_v2_track(ByteReader& r, size_t head) {
  if (r.remaining() < head) fail("STCK v2: обрыв заголовка трека");
  const int32_t nk = r.i32();
  r.skip(head - 4);
  if (nk <= 0 || !r.fits(uint64_t(nk), 12)) fail("STCK v2: некорректное число ключей " + num(nk));
  V2Track t;
  t.nk = size_t(nk);
  t.values = r.cursor();
  r.skip(t.nk * 12);
  if (r.remaining() < 8) fail("STCK v2: обрыв хвоста трека");
  r.skip(4);  // end time
  const int32_t c = r.i32();
  if (c > 0) {
    if (!r.fits(uint64_t(nk), 2)) fail("STCK v2: обрыв массива времён");
    t.times = r.cursor();
    r.skip(t.nk * 2);
  }
  return t;
}

// For every frame of [lo, hi], the first k with T[k] <= f <= T[k+1], or -1,
// for key times in any order. Each frame is claimed once through a
// next-unclaimed chain, so the cost is linear in the keys plus the frames.
void first_segments_unordered(const std::vector<int64_t>& t, int64_t lo, int64_t hi,
                              std::vector<int64_t>& first, std::vector<size_t>& next) {
  const size_t w = size_t(hi - lo + 1);
  first.assign(w, -1);
  next.resize(w + 1);
  for (size_t i = 0; i <= w; ++i) next[i] = i;
  auto find = [&](size_t i) {
    size_t root = i;
    while (next[root] != root) root = next[root];
    while (next[i] != root) {
      size_t n = next[i];
      next[i] = root;
      i = n;
    }
    return root;
  };
  for (size_t k = 0; k + 1 < t.size(); ++k) {
    const int64_t a = std::max(t[k], lo), b = std::min(t[k + 1], hi);
    if (a > b) continue;
    for (size_t i = find(size_t(a - lo)); i <= size_t(b - lo); i = find(i)) {
      first[i] = int64_t(k);
      next[i] = i + 1;
    }
  }
}

// Buffers reused from one track to the next while a clip bakes.
template <class V>
struct BakeScratch {
  std::vector<int64_t> times;
  std::vector<V> keys;
  std::vector<int64_t> first;
  std::vector<size_t> next;
};

// Bakes one key per frame of [begin, begin + nframes) from the sparse keys
// in s.times / s.keys into `out`; `Segment` blends the two keys around a
// frame (set(v0, v1), then at(a) for the fraction a between them).
template <class Segment, class V>
void bake(BakeScratch<V>& s, int64_t begin, int64_t nframes, KeyVector<V>& out) {
  const std::vector<int64_t>& t = s.times;
  const std::vector<V>& v = s.keys;
  // Sized without clearing: every key is written once, below.
  out.clear();
  out.resize(size_t(nframes));
  V* o = out.data();
  const size_t n = v.size();
  const int64_t t0 = t.front(), tl = t.back();
  const int64_t last = begin + nframes - 1;
  Segment seg;
  int64_t f = begin;
  for (; f <= last && f <= t0; ++f) *o++ = v.front();
  if (std::is_sorted(t.begin(), t.end())) {
    // Ordered times (every real clip): the first segment ending at or after
    // f starts before f, so one forward walk finds them all. A frame on a
    // key takes the first key of that time; the frames between two keys are
    // blended in one run.
    size_t k = 0;
    while (f <= last && f < tl) {
      while (t[k + 1] < f) ++k;
      if (t[k] == f) {
        *o++ = v[k];
        ++f;
      } else if (t[k + 1] == f) {
        *o++ = v[k + 1];
        ++f;
      } else {
        seg.set(v[k], v[k + 1]);
        const int64_t tk = t[k], stop = std::min(t[k + 1] - 1, last);
        const double span = double(t[k + 1] - tk);
        for (; f <= stop; ++f) *o++ = seg.at(double(f - tk) / span);
      }
    }
  } else if (f <= last && f < tl) {
    // Key of frame f, t0 < f < tl, from the first segment k with
    // t[k] <= f <= t[k + 1]; times out of order can leave none.
    const int64_t lo = f, hi = std::min(last, tl - 1);
    first_segments_unordered(t, lo, hi, s.first, s.next);
    for (; f <= hi; ++f) {
      const int64_t k = s.first[size_t(f - lo)];
      if (k < 0) {
        *o++ = v[n - 1];
      } else if (t[size_t(k)] == f) {
        *o++ = v[size_t(k)];
      } else if (t[size_t(k) + 1] == f) {
        *o++ = v[size_t(k) + 1];
      } else {
        seg.set(v[size_t(k)], v[size_t(k) + 1]);
        *o++ = seg.at(double(f - t[size_t(k)]) / double(t[size_t(k) + 1] - t[size_t(k)]));
      }
    }
  }
  for (; f <= last; ++f) *o++ = v[n - 1];
}

void load_times(const V2Track& tr, std::vector<int64_t>& times) {
  times.resize(tr.nk);
  if (tr.times) {
    for (size_t k = 0; k < tr.nk; ++k)
      times[k] = int16_t(uint16_t(tr.times[2 * k] | (tr.times[2 * k + 1] << 8)));
  } else {
    for (size_t k = 0; k < tr.nk; ++k) times[k] = int64_t(k);
  }
}

void read_v2_groups(ByteReader& r, uint32_t count, Clip& clip, BudgetShare& budget) {
  // First pass: check the whole file and note where each track lies, so that
  // no key is converted or baked for a file that fails. A group takes at
  // least 72 bytes, which bounds the reservation.
  std::vector<V2Group> raw;
  raw.reserve(std::min<size_t>(count, r.remaining() / 72 + 1));
  for (uint32_t g = 0; g < count; ++g) {
    if (r.remaining() < 4) fail("STCK v2: обрыв на заголовке группы");
    V2Group rg;
    rg.bone = r.i32();
    rg.pos = read_v2_track(r, 12);
    rg.rot = read_v2_track(r, 16);
    raw.push_back(rg);
  }
  if (!r.at_end())
    fail("STCK v2: лишние байты (" + num(int64_t(r.pos())) + " != " + num(int64_t(r.size())) + ")");
  // A tiny file can declare billions of frames; refuse before allocating.
  const uint64_t keys = uint64_t(clip.nframes) * raw.size();
  if (keys > STCK_MAX_BAKED_KEYS || !budget.take(keys * STCK_KEY_BYTES))
    fail("STCK v2: слишком много кадров (" + num(clip.nframes) + ")");
  clip.groups.reserve_key_bytes(size_t(keys * STCK_KEY_BYTES));
  clip.groups.reserve(raw.size());
  BakeScratch<Vector> ps;
  BakeScratch<RotSlots> rs;
  for (const V2Group& rg : raw) {
    TrackGroup& t = group_slot(clip, rg.bone);
    load_times(rg.pos, ps.times);
    ps.keys.resize(rg.pos.nk);
    for (size_t k = 0; k < rg.pos.nk; ++k) {
      const uint8_t* p = rg.pos.values + 12 * k;
      ps.keys[k] = Vector(ByteReader::load_f32(p), ByteReader::load_f32(p + 4), ByteReader::load_f32(p + 8));
    }
    load_times(rg.rot, rs.times);
    rs.keys.resize(rg.rot.nk);
    for (size_t k = 0; k < rg.rot.nk; ++k) {
      const uint8_t* p = rg.rot.values + 12 * k;
      const double s0 = ByteReader::load_f32(p), s1 = ByteReader::load_f32(p + 4),
                   s2 = ByteReader::load_f32(p + 8);
      rs.keys[k] = {s0, s1, s2, slot_s3(s0, s1, s2)};
    }
    bake<LerpSegment>(ps, clip.begin, clip.nframes, t.locs);
    bake<SlerpSegment>(rs, clip.begin, clip.nframes, t.rots);
    t.L1 = int64_t(t.locs.size());
    t.L2 = int64_t(t.rots.size());
    t.sl = t.sr = clip.begin;
  }
}

}  // namespace

// ---- groups --------------------------------------------------------------------
const std::pmr::vector<GroupMap::value_type>& GroupMap::items() const {
  static const std::pmr::vector<value_type> none;
  return items_ ? items_->list : none;
}

std::pmr::vector<GroupMap::value_type>& GroupMap::own() {
  if (!items_) {
    items_ = std::make_shared<Items>();
  } else if (items_.use_count() > 1) {
    // The copy's keys are on the heap: the arena stays with the shared groups.
    auto mine = std::make_shared<Items>();
    mine->list = items_->list;
    items_ = std::move(mine);
  }
  return items_->list;
}

GroupMap::const_iterator GroupMap::find(int64_t bone) const {
  const std::pmr::vector<value_type>& v = items();
  auto it =
      std::lower_bound(v.begin(), v.end(), bone, [](const value_type& x, int64_t b) { return x.first < b; });
  return it != v.end() && it->first == bone ? it : v.end();
}

const TrackGroup& GroupMap::at(int64_t bone) const {
  auto it = find(bone);
  if (it == items().end()) throw std::out_of_range("GroupMap::at");
  return it->second;
}

void GroupMap::use_key_arena(std::shared_ptr<std::pmr::memory_resource> arena) {
  if (items_ || !arena) return;
  items_ = std::make_shared<Items>(std::move(arena));
}

void GroupMap::reserve_key_bytes(size_t bytes) {
  // Room for the vectors' rounding besides the keys themselves.
  if (!items_ && bytes > 0)
    use_key_arena(std::make_shared<std::pmr::monotonic_buffer_resource>(bytes + bytes / 8 + 1024));
}

TrackGroup& GroupMap::operator[](int64_t bone) {
  std::pmr::vector<value_type>& v = own();
  // Bones usually come in ascending order: a new one is appended.
  std::pmr::memory_resource* keys = items_->keys ? items_->keys.get() : std::pmr::get_default_resource();
  // Built with the arena (assigning a vector would keep the heap's).
  auto fresh = [keys] {
    return TrackGroup{KeyVector<Vector>(KeyAllocator<Vector>(keys)),
                      KeyVector<RotSlots>(KeyAllocator<RotSlots>(keys))};
  };
  if (v.empty() || v.back().first < bone) return v.emplace_back(bone, fresh()).second;
  auto it =
      std::lower_bound(v.begin(), v.end(), bone, [](const value_type& x, int64_t b) { return x.first < b; });
  if (it != v.end() && it->first == bone) return it->second;
  return v.emplace(it, bone, fresh())->second;
}

// ---- key arena -----------------------------------------------------------------
namespace {

// Bump allocation from a list of blocks: a first small one from the heap (a
// model with a few short clips needs no more), then blocks of
// BIG_BLOCK_ALIGN or a larger request's own size.
class KeyArena final : public std::pmr::memory_resource {
 public:
  KeyArena() = default;
  KeyArena(const KeyArena&) = delete;
  KeyArena& operator=(const KeyArena&) = delete;
  ~KeyArena() override {
    for (const Block& b : blocks_) {
      if (b.big)
        free_big_block(b.p);
      else
        ::operator delete(b.p);
    }
  }

 private:
  static constexpr size_t kFirstBlock = size_t(64) << 10;
  struct Block {
    void* p;
    bool big;
  };

  void* do_allocate(size_t n, size_t align) override {
    if (n > SIZE_MAX / 2) throw std::bad_alloc();
    uintptr_t at = (cur_ + align - 1) & ~uintptr_t(align - 1);
    if (cur_ == 0 || at > end_ || end_ - at < n) {
      new_block(n + align);
      at = (cur_ + align - 1) & ~uintptr_t(align - 1);
    }
    cur_ = at + n;
    return reinterpret_cast<void*>(at);
  }
  void do_deallocate(void*, size_t, size_t) override {}  // freed with the arena
  bool do_is_equal(const std::pmr::memory_resource& o) const noexcept override { return this == &o; }

  void new_block(size_t need) {
    blocks_.reserve(blocks_.size() + 1);
    size_t len = blocks_.empty() ? std::max(need, kFirstBlock) : std::max(need, BIG_BLOCK_ALIGN);
    void* p = nullptr;
    bool big = false;
    if (len >= BIG_BLOCK_MIN && len <= SIZE_MAX - BIG_BLOCK_ALIGN) {
      // A big block is mapped in whole multiples of BIG_BLOCK_ALIGN: all of it is ours.
      p = alloc_big_block(len);
      big = p != nullptr;
      if (big) len = (len + BIG_BLOCK_ALIGN - 1) / BIG_BLOCK_ALIGN * BIG_BLOCK_ALIGN;
    }
    if (!p) p = ::operator new(len);
    blocks_.push_back({p, big});
    cur_ = reinterpret_cast<uintptr_t>(p);
    end_ = cur_ + len;
  }

  std::vector<Block> blocks_;
  uintptr_t cur_ = 0, end_ = 0;
};

}  // namespace

std::shared_ptr<std::pmr::memory_resource> make_clip_key_arena() { return std::make_shared<KeyArena>(); }

// ---- reading -------------------------------------------------------------------
STCK_Loader::STCK_Loader(std::string_view bytes, const Skeleton* skeleton, std::string path)
    : bytes_(bytes), skeleton_(skeleton), path_(std::move(path)) {}

Clip STCK_Loader::parse(const std::string& name) {
  if (bytes_.substr(0, 8) != kSignature) fail("STCK: неверная сигнатура " + repr_bytes(bytes_.substr(0, 8)));
  if (bytes_.size() < STCK_HEADER_SIZE)
    fail("STCK: файл короче заголовка (" + num(int64_t(bytes_.size())) + " байт)");
  ByteReader r(bytes_, "STCK");
  r.seek(8);
  version_ = r.u32();
  const uint32_t count = r.u32();
  const uint32_t begin = r.u32(), end = r.u32(), fps = r.u32();
  Clip clip;
  clip.name = name.empty() ? path_ : name;
  clip.begin = begin;
  clip.end = end;
  clip.fps = fps;
  clip.nframes = std::max<int64_t>(1, int64_t(end) - int64_t(begin) + 1);
  clip.skeleton = skeleton_;
  KeyBudget own_budget;
  BudgetShare budget(budget_ ? *budget_ : own_budget);
  clip.groups.use_key_arena(arena_);
  if (version_ == 2) {
    read_v2_groups(r, count, clip, budget);
  } else if (version_ == 1) {
    // Nothing is baked, but every user of the clip walks its frames (the
    // frame slider, a recording): a span no animation has is refused.
    if (uint64_t(clip.nframes) > STCK_MAX_BAKED_KEYS)
      fail("STCK v1: слишком много кадров (" + num(clip.nframes) + ")");
    read_v1_groups(r, count, fps, clip, budget);
  } else {
    fail("STCK: неизвестная версия " + num(version_));
  }
  if (skeleton_) {
    if (rest_locals_ && rest_locals_->size() == skeleton_->bones.size())
      clip.rest_locals = rest_locals_;
    else
      clip.rest_locals = std::make_shared<const std::vector<Matrix>>(rest_local_matrices(*skeleton_));
  }
  budget.keep();
  return clip;
}

Clip load_clip(const std::string& path, const Skeleton* skeleton, const std::string& name,
               std::shared_ptr<const std::vector<Matrix>> rest_locals, KeyBudget* budget,
               ClipLoadReuse* reuse) {
  // Read into an uncleared block: the loader only borrows the bytes.
  FileBytes own;
  FileBytes& bytes = reuse ? reuse->file : own;
  read_file_bytes_into(path, MAX_BINARY_FILE_BYTES, bytes);
  STCK_Loader loader(std::string_view(bytes.data.get(), bytes.size), skeleton, path);
  loader.set_rest_locals(std::move(rest_locals));
  loader.set_key_budget(budget);
  if (reuse) loader.set_key_arena(reuse->key_arena);
  // A buffer kept for the next clip stays small; a rare big file gives its
  // block back, whether or not it parses.
  struct Shrink {
    FileBytes& b;
    ~Shrink() {
      if (b.capacity > kKeptFileBuffer) b = FileBytes();
    }
  } shrink{bytes};
  return loader.parse(name);
}

// ---- baking --------------------------------------------------------------------
double slot_s3(double s0, double s1, double s2) {
  return std::sqrt(std::max(0.0, 1.0 - (s0 * s0 + s1 * s1 + s2 * s2)));
}

RotSlots engine_slerp(const RotSlots& q0, const RotSlots& q1, double a) {
  SlerpSegment seg;
  seg.set(q0, q1);
  return seg.at(a);
}

// ---- sampling ------------------------------------------------------------------
namespace {

// P * m * P^-1 for the signed permutation P of world_P(), entry by entry:
// row and column i of the result come from row and column kAxis[i] of m, with
// the sign kSign[i]. Equal to to_viewer_basis(m) for finite entries.
Matrix viewer_basis_of(const Matrix& m) {
  static constexpr int kAxis[4] = {2, 0, 1, 3};
  static constexpr double kSign[4] = {-1, 1, 1, 1};
  Matrix w;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) w(r, c) = kSign[r] * kSign[c] * m(kAxis[r], kAxis[c]);
  return w;
}

// clamp(fr - start, 0, n - 1) without overflow for any frame (n > 0).
size_t key_index(int64_t fr, int64_t start, size_t n) {
  if (fr <= start) return 0;
  const uint64_t d = uint64_t(fr) - uint64_t(start);
  return d >= n ? n - 1 : size_t(d);
}

}  // namespace

std::vector<Matrix> rest_local_matrices(const Skeleton& sk) {
  const Matrix& p = world_P();
  const Matrix& pi = world_P_inv();
  const size_t nb = sk.bones.size();
  std::vector<Matrix> engine(nb), out(nb);
  for (size_t i = 0; i < nb; ++i) engine[i] = pi * sk.bones[i].matrix_local * p;
  for (size_t i = 0; i < nb; ++i) {
    const int parent = sk.bones[i].parent;
    out[i] = parent >= 0 && size_t(parent) < nb ? engine[size_t(parent)].inverted() * engine[i] : engine[i];
  }
  return out;
}

std::vector<Matrix> sample_local_matrices(const Clip& clip, int64_t fr) {
  std::vector<Matrix> out;
  sample_local_matrices(clip, fr, out);
  return out;
}

void sample_local_matrices(const Clip& clip, int64_t fr, std::vector<Matrix>& out) {
  out.clear();
  if (!clip.skeleton) return;
  const Skeleton& sk = *clip.skeleton;
  const size_t nb = sk.bones.size();
  std::vector<Matrix> fallback;
  const std::vector<Matrix>* rest = clip.rest_locals.get();
  if (!rest || rest->size() != nb) {
    fallback = rest_local_matrices(sk);
    rest = &fallback;
  }
  out.resize(nb);
  auto it = clip.groups.begin();
  for (size_t b = 0; b < nb; ++b) {
    // Groups are ordered by bone index, so one forward walk finds them all.
    while (it != clip.groups.end() && it->first < int64_t(b)) ++it;
    const TrackGroup* g = it != clip.groups.end() && it->first == int64_t(b) ? &it->second : nullptr;
    // A group without keys of either kind has nothing to sample: rest pose.
    if (!g || g->locs.empty() || g->rots.empty()) {
      out[b] = (*rest)[b];
      continue;
    }
    const size_t li = key_index(fr, g->sl, g->locs.size());
    const size_t ri = key_index(fr, g->sr, g->rots.size());
    const RotSlots& s = g->rots[ri];
    // T(loc) * R(q), written out: the rotation block and the translation column.
    const Matrix rot = Quaternion(-s[3], -s[0], -s[1], -s[2]).to_matrix();
    const Vector& t = g->locs[li];
    Matrix m;
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) m(r, c) = rot(r, c);
      m(r, 3) = t[r];
    }
    if (sk.bones[b].flag & BONE_FLAG_MIRRORED)
      for (int r = 0; r < 3; ++r) m(r, 0) = -m(r, 0);
    out[b] = m;
  }
}

PoseWorld sample_pose_world(const Clip& clip, int64_t fr) {
  PoseWorld pw;
  PoseScratch scratch;
  sample_pose_world(clip, fr, pw, scratch);
  return pw;
}

void sample_pose_world(const Clip& clip, int64_t fr, PoseWorld& pw, PoseScratch& scratch) {
  std::vector<Matrix>& local = scratch.local;
  sample_local_matrices(clip, fr, local);
  const size_t nb = local.size();
  pw.glob.clear();
  pw.world.clear();
  if (nb == 0) return;
  const Skeleton& sk = *clip.skeleton;
  auto parent_of = [&](size_t b) -> int64_t {
    const int p = sk.bones[b].parent;
    return p >= 0 && size_t(p) < nb ? p : -1;
  };
  pw.glob.resize(nb);
  // 0: not reached, 1: on the current parent chain, 2: computed.
  std::vector<uint8_t>& state = scratch.state;
  state.assign(nb, 0);
  std::vector<size_t>& chain = scratch.chain;
  for (size_t b = 0; b < nb; ++b) {
    chain.clear();
    for (int64_t c = int64_t(b); c >= 0 && state[size_t(c)] == 0; c = parent_of(size_t(c))) {
      state[size_t(c)] = 1;
      chain.push_back(size_t(c));
    }
    for (size_t i = chain.size(); i-- > 0;) {
      const size_t c = chain[i];
      const int64_t p = parent_of(c);
      // A parent loop (never in a skeleton the reader accepted) roots the bone.
      pw.glob[c] = p >= 0 && state[size_t(p)] == 2 ? pw.glob[size_t(p)] * local[c] : local[c];
      state[c] = 2;
    }
  }
  pw.world.resize(nb);
  for (size_t b = 0; b < nb; ++b) pw.world[b] = viewer_basis_of(pw.glob[b]);
}

}  // namespace tessaro
