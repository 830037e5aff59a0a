/*
 * Turns the bytes of a skeleton file into bones and hooks with their rest matrices. The loader
 * walks the data front to back with one bounds-checked cursor: header, bone records, then hooks,
 * which for type 5 are searched for backwards from the end of the data instead. Matrices are
 * computed only after everything is read, bones before hooks, because a hook's world matrix builds
 * on its bone's finished one. Counts from the file are checked against the bytes left before
 * anything is sized from them.
 */
#include "formats/bon.h"

#include <climits>

#include "formats/byte_reader.h"
#include "formats/pw_str.h"
#include "platform/fs.h"

namespace tessaro {
namespace {

// Smallest bone record: empty name, flag, parent, gap, child count, two matrices.
constexpr size_t kMinBoneRecord = 4 + 4 + 4 + 4 + 4 + 64 + 64;
// Smallest hook record: empty name, two integers, a matrix.
constexpr size_t kMinHookRecord = 4 + 8 + 64;
// A type 5 hook record without its name bytes.
constexpr size_t kType5Fixed = 4 + 8 + 64;

std::array<float, 16> read_flat(ByteReader& r, const char* what) {
  // Checking all 64 bytes at once makes a short read report the matrix's start and full size, not
  // a single float.
  r.need(64, what);
  std::array<float, 16> f;
  for (float& v : f) v = r.f32(what);
  return f;
}

std::string bone_label(size_t i, const std::string& name) { return std::to_string(i) + " '" + name + "'"; }

void compute_bone_matrices(Skeleton& sk) {
  for (size_t i = 0; i < sk.bones.size(); ++i) {
    Bone& b = sk.bones[i];
    Matrix l = b.local;
    // Negates the first column's upper three entries, flipping the X axis. This works on a copy,
    // so the bone's local matrix stays unmirrored, while children inherit the flip through glob.
    if (b.flag & BONE_FLAG_MIRRORED)
      for (int r = 0; r < 3; ++r) l(r, 0) = -l(r, 0);
    // The parent's glob is already final here, because parse() rejects a parent that is not an
    // earlier bone.
    b.glob = b.parent >= 0 ? sk.bones[size_t(b.parent)].glob * l : l;
    b.matrix_local = to_viewer_basis(b.glob);
  }
}

void compute_hook_worlds(Skeleton& sk) {
  for (Hook& h : sk.hooks) {
    // A hook that names a bone beyond the list is kept but gets no world matrix; it does not fail
    // the load.
    if (h.bone >= 0 && size_t(h.bone) >= sk.bones.size()) {
      h.world.reset();
    } else if (h.bone >= 0) {
      h.world = hook_world_from_pw(h.matrix, &sk.bones[size_t(h.bone)].matrix_local);
    } else {
      h.world = hook_world_from_pw(h.matrix);
    }
  }
}

}  // namespace

BON_Loader::BON_Loader(std::string_view bytes, std::string path, std::string name)
    : bytes_(bytes), path_(std::move(path)), name_(std::move(name)) {}

Skeleton BON_Loader::parse() {
  ByteReader r(bytes_, "BON");
  Skeleton sk;
  sk.name = name_.empty() ? path_ : name_;
  r.need(BON_HEADER_SIZE, "header");
  r.seek(8);
  sk.bon_type = r.u32("skeleton type");
  const uint32_t nb = r.u32("bone count");
  r.skip(4);
  const uint32_t nh = r.u32("hook count");
  r.skip(8);
  const uint32_t fps = r.u32("frame rate");
  sk.fps = fps > uint32_t(INT_MAX) ? INT_MAX : int(fps);
  r.seek(BON_HEADER_SIZE);

  // A bone takes at least 148 bytes, so 1480 remaining bytes admit at most 10 bones. A larger
  // count fails here before the resize can allocate for it.
  if (!r.fits(nb, kMinBoneRecord)) {
    r.fail("BON: the header declares " + std::to_string(nb) + " bones, more than the " +
           std::to_string(r.remaining()) + " bytes after the header can hold");
  }
  sk.bones.resize(nb);
  for (uint32_t i = 0; i < nb; ++i) {
    Bone& b = sk.bones[i];
    b.name = read_pw_str(r);
    b.flag = r.u32("bone flag");
    b.parent = r.i32("bone parent");
    r.skip(4, "bone record");
    const uint32_t k = r.u32("bone child count");
    b.m1raw = read_flat(r, "bone matrix 1");
    b.m2raw = read_flat(r, "bone matrix 2");
    // The child count is stored before the two matrices but its indices follow them, so the check
    // waits until the matrices are read.
    if (!r.fits(k, 4)) {
      r.fail("BON: bone " + bone_label(i, b.name) + " declares " + std::to_string(k) +
             " children, more than the " + std::to_string(r.remaining()) + " bytes left can hold");
    }
    b.children.resize(k);
    for (uint32_t& c : b.children) c = r.u32("bone child index");
    if (b.parent != -1 && (b.parent < 0 || uint32_t(b.parent) >= i)) {
      r.fail("BON: bone " + bone_label(i, b.name) + " has parent " + std::to_string(b.parent) +
             ", which is neither -1 nor an earlier bone");
    }
    b.local = matrix_from_flat(b.m1raw);
  }

  if (sk.bon_type == 5) {
    sk.hooks = parse_type5_hooks(std::string_view(bytes_).substr(r.pos()), nh);
  } else {
    // These two blocks are skipped unused, but the cursor must pass them to reach the hook
    // records.
    r.skip(size_t(4) * nb, "bone block after the bones");
    for (uint32_t i = 0; i < nb; ++i) {
      read_pw_str(r);
      r.skip(12, "bone name block");
    }
    if (!r.fits(nh, kMinHookRecord)) {
      r.fail("BON: the header declares " + std::to_string(nh) + " hooks, more than the " +
             std::to_string(r.remaining()) + " bytes left can hold");
    }
    sk.hooks.resize(nh);
    for (Hook& h : sk.hooks) {
      h.name = read_pw_str(r);
      h.a = r.i32("hook integer");
      h.bone = r.i32("hook bone index");
      h.matrix = read_flat(r, "hook matrix");
    }
  }

  compute_bone_matrices(sk);
  compute_hook_worlds(sk);
  return sk;
}

Skeleton load_skeleton(const std::string& path, const std::string& name) {
  // The loader only views these bytes, so the string must stay alive until parse() returns.
  std::string bytes = read_file(path, MAX_BINARY_FILE_BYTES);
  return BON_Loader(bytes, path, name).parse();
}

std::vector<Hook> parse_type5_hooks(std::string_view tail, int64_t nh) {
  const size_t n = tail.size();
  // The shortest accepted record is 77 bytes, so a 200-byte tail holds at most 2 and asking for 3
  // returns empty at once. Dividing instead of multiplying avoids overflow for huge counts.
  if (n == 0 || nh <= 0 || uint64_t(nh) > n / (kType5Fixed + 1)) return {};
  const auto* p = reinterpret_cast<const uint8_t*>(tail.data());

  // Length of the record at s when it is accepted, else 0.
  auto record_at = [&](size_t s) -> size_t {
    if (n - s < kType5Fixed + 1) return 0;
    const uint32_t len = ByteReader::load_u32(p + s);
    if (len < 1 || len > TYPE5_MAX_NAME) return 0;
    const size_t total = kType5Fixed + len;
    if (total > n - s) return 0;
    // Control characters rule a name out, while bytes from 128 up pass because names are GBK text.
    for (size_t i = 0; i < len; ++i) {
      const uint8_t c = p[s + 4 + i];
      if (c < 32 || c == 127) return 0;
    }
    return total;
  };

  // From every position there is at most one chain of accepted records, so
  // the number of records from s that end exactly at the tail's end is
  // chain[s] = chain[s + record length] + 1 (chain[n] = 0, -1: none). A record
  // spans at most kRing - 1 bytes, so a ring of the last positions suffices;
  // walking down from the end, the first start whose chain holds nh records
  // is the greatest match.
  constexpr size_t kRing = 256;
  static_assert(kRing > kType5Fixed + TYPE5_MAX_NAME);
  int64_t chain[kRing];
  chain[n % kRing] = 0;
  // With two 80-byte records filling a 160-byte tail and nh 2, chain[80] becomes 1 and chain[0]
  // becomes 2, so the match starts at 0.
  for (size_t s = n; s-- > 0;) {
    const size_t len = record_at(s);
    // An accepted record never ends past n, so this slot was filled earlier in the walk, and the
    // ring is long enough that it has not been overwritten.
    const int64_t next = len ? chain[(s + len) % kRing] : -1;
    chain[s % kRing] = next >= 0 ? next + 1 : -1;
    if (chain[s % kRing] != nh) continue;

    std::vector<Hook> hooks(static_cast<size_t>(nh));
    // The records are read again from the matching start; record_at has already checked their
    // lengths, so these reads stay within the tail.
    ByteReader r(tail, "BON");
    r.seek(s);
    for (Hook& h : hooks) {
      const uint32_t l = r.u32();
      h.name = trim_engine_text(gbk_to_utf8(r.bytes(l)));
      h.a = r.i32();
      h.bone = r.i32();
      h.matrix = read_flat(r, "hook matrix");
    }
    return hooks;
  }
  return {};
}

Matrix hook_world_from_pw(const std::array<float, 16>& matrix, const Matrix* bone_matrix) {
  Matrix h = to_viewer_basis(matrix_from_flat(matrix));
  // The bone matrix goes on the left, so the hook's own transform applies first and the bone's
  // after it.
  return bone_matrix ? *bone_matrix * h : h;
}

}  // namespace tessaro
