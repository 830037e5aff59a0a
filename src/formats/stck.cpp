// Sections: reading (header, version 1 groups, version 2 groups), baking
// (track values, engine interpolation), sampling.
#include "formats/stck.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <stdexcept>

#include "formats/byte_reader.h"
#include "formats/repr.h"
#include "platform/fs.h"

namespace tessaro {
namespace {

constexpr std::string_view kSignature = "MOXBKCTS";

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

void read_v1_groups(ByteReader& r, uint32_t count, uint32_t fps, Clip& clip, BudgetShare& budget) {
  for (uint32_t g = 0; g < count; ++g) {
    auto need = [&](uint64_t n) {
      if (n > r.remaining())
        fail("STCK v1: обрыв группы " + num(g) + " (смещение " + num(int64_t(r.pos())) + ", нужно " +
             num(int64_t(n)) + " байт, осталось " + num(int64_t(r.remaining())) + ")");
    };
    need(8);
    const uint32_t bone = r.u32();
    const uint32_t l1 = r.u32();
    need(8 + uint64_t(l1) * 12 + 16 + 4);
    r.skip(8);
    // The sizes were checked above: read the keys straight from the bytes.
    const uint8_t* p = r.cursor();
    const uint8_t* loc_keys = p;
    r.skip(size_t(l1) * 12);
    const uint32_t loc_start = r.u32();
    r.skip(12);
    const uint32_t l2 = r.u32();
    need(8 + uint64_t(l2) * 16 + 16);
    r.skip(8);
    const uint8_t* rot_keys = r.cursor();
    r.skip(size_t(l2) * 4 * RotSlots().size());
    const uint32_t rot_start = r.u32();
    r.skip(12);
    if (!budget.take(uint64_t(l1) * sizeof(Vector) + uint64_t(l2) * sizeof(RotSlots)))
      fail("STCK v1: слишком много ключей (" + num(int64_t(l1) + int64_t(l2)) + ")");
    TrackGroup& t = group_slot(clip, bone);
    t.locs.resize(l1);
    p = loc_keys;
    for (Vector& v : t.locs) {
      v = Vector(ByteReader::load_f32(p), ByteReader::load_f32(p + 4), ByteReader::load_f32(p + 8));
      p += 12;
    }
    t.rots.resize(l2);
    p = rot_keys;
    for (RotSlots& q : t.rots) {
      for (size_t i = 0; i < q.size(); ++i) q[i] = ByteReader::load_f32(p + 4 * i);
      p += 4 * q.size();
    }
    t.L1 = l1;
    t.L2 = l2;
    t.sl = ms_to_frame(loc_start, fps);
    t.sr = ms_to_frame(rot_start, fps);
  }
}

// engine_slerp, visible to the bake loops so that it inlines there.
inline RotSlots blend_slots(const RotSlots& q0, const RotSlots& q1, double a) {
  double c = q0[0] * q1[0] + q0[1] * q1[1] + q0[2] * q1[2] + q0[3] * q1[3];
  double sign = 1.0;
  if (c < 0) {
    c = -c;
    sign = -1.0;
  }
  double f1, f2;
  if (c > 1.0 - SLERP_EPSILON) {
    f1 = 1.0 - a;
    f2 = a * sign;
  } else {
    const double theta = std::acos(std::min(c, 1.0));
    const double s = std::sin(theta);
    f1 = std::sin((1.0 - a) * theta) / s;
    f2 = std::sin(a * theta) / s * sign;
  }
  RotSlots q;
  double len2 = 0;
  for (int i = 0; i < 4; ++i) {
    q[i] = q0[i] * f1 + q1[i] * f2;
    len2 += q[i] * q[i];
  }
  const double len = std::sqrt(len2);
  const double d = len == 0 ? 1.0 : len;
  for (double& x : q) x /= d;
  return q;
}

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
// in s.times / s.keys into `out`. `mix(v0, v1, a)` blends two keys at
// fraction a.
template <class V, class Mix>
void bake(BakeScratch<V>& s, int64_t begin, int64_t nframes, std::vector<V>& out, Mix mix) {
  const std::vector<int64_t>& t = s.times;
  const std::vector<V>& v = s.keys;
  out.resize(size_t(nframes));
  const size_t n = v.size();
  const int64_t t0 = t.front(), tl = t.back();
  const int64_t lo = std::max(begin, t0 + 1), hi = std::min(begin + nframes - 1, tl - 1);
  // Key of frame f, t0 < f < tl, from the first segment k around it.
  auto inner = [&](int64_t f, int64_t k) -> V {
    if (k < 0) return v[n - 1];  // times out of order leave no segment around f
    if (t[size_t(k)] == f) return v[size_t(k)];
    if (t[size_t(k) + 1] == f) return v[size_t(k) + 1];
    const double a = double(f - t[size_t(k)]) / double(t[size_t(k) + 1] - t[size_t(k)]);
    return mix(v[size_t(k)], v[size_t(k) + 1], a);
  };
  const bool ordered = std::is_sorted(t.begin(), t.end());
  if (!ordered && lo <= hi) first_segments_unordered(t, lo, hi, s.first, s.next);
  // Ordered times (every real clip): the first segment ending at or after f
  // starts before f, so one forward walk finds them all.
  size_t k = 0;
  for (int64_t i = 0; i < nframes; ++i) {
    const int64_t f = begin + i;
    V& o = out[size_t(i)];
    if (f <= t0) {
      o = v.front();
    } else if (f >= tl) {
      o = v[n - 1];
    } else if (ordered) {
      while (k + 1 < t.size() && t[k + 1] < f) ++k;
      o = inner(f, k + 1 < t.size() && t[k] <= f ? int64_t(k) : -1);
    } else {
      o = inner(f, s.first[size_t(f - lo)]);
    }
  }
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
  BakeScratch<Vector> ps;
  BakeScratch<RotSlots> rs;
  auto lerp = [](const Vector& a, const Vector& b, double x) { return a + (b - a) * x; };
  auto slerp = [](const RotSlots& a, const RotSlots& b, double x) { return blend_slots(a, b, x); };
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
    bake(ps, clip.begin, clip.nframes, t.locs, lerp);
    bake(rs, clip.begin, clip.nframes, t.rots, slerp);
    t.L1 = int64_t(t.locs.size());
    t.L2 = int64_t(t.rots.size());
    t.sl = t.sr = clip.begin;
  }
}

}  // namespace

// ---- groups --------------------------------------------------------------------
const std::vector<GroupMap::value_type>& GroupMap::items() const {
  static const std::vector<value_type> none;
  return items_ ? *items_ : none;
}

std::vector<GroupMap::value_type>& GroupMap::own() {
  if (!items_)
    items_ = std::make_shared<std::vector<value_type>>();
  else if (items_.use_count() > 1)
    items_ = std::make_shared<std::vector<value_type>>(*items_);
  return *items_;
}

GroupMap::const_iterator GroupMap::find(int64_t bone) const {
  const std::vector<value_type>& v = items();
  auto it =
      std::lower_bound(v.begin(), v.end(), bone, [](const value_type& x, int64_t b) { return x.first < b; });
  return it != v.end() && it->first == bone ? it : v.end();
}

const TrackGroup& GroupMap::at(int64_t bone) const {
  auto it = find(bone);
  if (it == items().end()) throw std::out_of_range("GroupMap::at");
  return it->second;
}

TrackGroup& GroupMap::operator[](int64_t bone) {
  std::vector<value_type>& v = own();
  // Bones usually come in ascending order: a new one is appended.
  if (v.empty() || v.back().first < bone) return v.emplace_back(bone, TrackGroup{}).second;
  auto it =
      std::lower_bound(v.begin(), v.end(), bone, [](const value_type& x, int64_t b) { return x.first < b; });
  if (it != v.end() && it->first == bone) return it->second;
  return v.emplace(it, bone, TrackGroup{})->second;
}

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
               std::shared_ptr<const std::vector<Matrix>> rest_locals, KeyBudget* budget) {
  std::string bytes = read_file(path, MAX_BINARY_FILE_BYTES);
  STCK_Loader loader(bytes, skeleton, path);
  loader.set_rest_locals(std::move(rest_locals));
  loader.set_key_budget(budget);
  return loader.parse(name);
}

// ---- baking --------------------------------------------------------------------
double slot_s3(double s0, double s1, double s2) {
  return std::sqrt(std::max(0.0, 1.0 - (s0 * s0 + s1 * s1 + s2 * s2)));
}

RotSlots engine_slerp(const RotSlots& q0, const RotSlots& q1, double a) { return blend_slots(q0, q1, a); }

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
  if (!clip.skeleton) return {};
  const Skeleton& sk = *clip.skeleton;
  const size_t nb = sk.bones.size();
  std::vector<Matrix> fallback;
  const std::vector<Matrix>* rest = clip.rest_locals.get();
  if (!rest || rest->size() != nb) {
    fallback = rest_local_matrices(sk);
    rest = &fallback;
  }
  std::vector<Matrix> out(nb);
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
  return out;
}

PoseWorld sample_pose_world(const Clip& clip, int64_t fr) {
  PoseWorld pw;
  std::vector<Matrix> local = sample_local_matrices(clip, fr);
  const size_t nb = local.size();
  if (nb == 0) return pw;
  const Skeleton& sk = *clip.skeleton;
  auto parent_of = [&](size_t b) -> int64_t {
    const int p = sk.bones[b].parent;
    return p >= 0 && size_t(p) < nb ? p : -1;
  };
  pw.glob.resize(nb);
  // 0: not reached, 1: on the current parent chain, 2: computed.
  std::vector<uint8_t> state(nb, 0);
  std::vector<size_t> chain;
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
  return pw;
}

}  // namespace tessaro
