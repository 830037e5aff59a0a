/*
 * Decodes a skinned mesh file in one forward pass: header, name lists, material blocks, then mesh
 * records. The order matters, because meshes refer back to the texture names and to a slot table
 * built from the bone names. That table is made once, after the lists are complete, and shared by
 * all meshes. Each mesh checks its declared size against the bytes left before it allocates, then
 * decodes through raw pointers and moves the reader along afterwards.
 */
#include "formats/ski.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "formats/byte_reader.h"
#include "formats/pw_str.h"
#include "platform/fs.h"

namespace tessaro {
namespace {

// Skin layout: position 12, three weights 12, four slot bytes 4, normal 12, texture coordinates 8.
// A rigid vertex lacks the 16 bytes of weights and slots, which leaves 32.
constexpr size_t kSkinVertex = 48;
constexpr size_t kRigidVertex = 32;

// Bone names a skin weight's bip index is looked up in, and the skeleton
// bone each resolves to.
struct SlotNames {
  const std::vector<std::string>* names = nullptr;
  std::vector<int32_t> bone_of;  // per name: skeleton bone (or the bip index)
};

// The file's own bone names take precedence over the skeleton's. The result points into d.bips or
// storage, so both must stay alive and unchanged while it is used. With neither source the table
// is empty, and every skin vertex ends up fully on bone 0.
SlotNames make_slot_names(const SkiData& d, const Skeleton* sk, std::vector<std::string>& storage) {
  SlotNames s;
  if (!d.bips.empty()) {
    s.names = &d.bips;
  } else if (sk) {
    storage.clear();
    storage.reserve(sk->bones.size());
    for (const Bone& b : sk->bones) storage.push_back(b.name);
    s.names = &storage;
  } else {
    s.names = &storage;
    storage.clear();
  }
  const auto& names = *s.names;
  s.bone_of.resize(names.size());
  if (sk) {
    std::unordered_map<std::string, int32_t> first;
    // emplace keeps the first entry, so a bone name that occurs twice resolves to the lower index.
    for (size_t i = 0; i < sk->bones.size(); ++i) first.emplace(sk->bones[i].name, int32_t(i));
    for (size_t i = 0; i < names.size(); ++i) {
      auto it = first.find(names[i]);
      // A name the skeleton does not have falls back to bone 0, which keeps later lookups inside a
      // skeleton that has bones.
      s.bone_of[i] = it == first.end() ? 0 : it->second;
    }
  } else {
    for (size_t i = 0; i < names.size(); ++i) s.bone_of[i] = int32_t(i);
  }
  return s;
}

void read_mesh(ByteReader& r, bool skin, uint32_t version, const SkiData& d, const SlotNames& slots,
               Mesh& m) {
  m.name = read_pw_str(r);
  m.mesh_type = skin ? 0 : 1;
  m.tex_index = r.u32("mesh texture index");
  m.mat_index = r.u32("mesh material index");
  m.rigid_bone = skin ? -1 : int64_t(r.u32("mesh bone index"));
  uint32_t nv = r.u32("mesh vertex count");
  uint32_t ni = r.u32("mesh index count");
  const size_t vsize = skin ? kSkinVertex : kRigidVertex;
  const uint64_t ntri = ni / 3;
  // Computed in 64 bits so that large counts cannot wrap. A version 100 skin mesh with 100
  // vertices and 300 indices needs 4800 + 600 + 1600 = 7000 bytes.
  uint64_t need = uint64_t(nv) * vsize + ntri * 6 + (version >= 100 ? uint64_t(nv) * 16 : 0);
  if (need > r.remaining()) {
    r.fail("SKI: mesh '" + m.name + "' declares " + std::to_string(nv) + " vertices and " +
           std::to_string(ni) + " indices, more than the " + std::to_string(r.remaining()) +
           " bytes left in the file at offset " + std::to_string(r.pos()));
  }

  m.positions.resize(size_t(nv) * 3);
  m.normals.resize(size_t(nv) * 3);
  m.uvs.resize(size_t(nv) * 2);
  if (skin) {
    m.bone_indices.resize(size_t(nv) * 4);
    m.bone_weights.resize(size_t(nv) * 4);
  }
  // The loads below do no bounds checks of their own; they rely on the size test above.
  const uint8_t* p = r.cursor();
  const auto& names = *slots.names;
  const size_t nnames = names.size();
  for (uint32_t v = 0; v < nv; ++v) {
    float x = ByteReader::load_f32(p), y = ByteReader::load_f32(p + 4), z = ByteReader::load_f32(p + 8);
    float* pos = &m.positions[size_t(v) * 3];
    pos[0] = -z;
    pos[1] = x;
    pos[2] = y;
    const uint8_t* q = p + 12;
    if (skin) {
      double w[4];
      w[0] = ByteReader::load_f32(q);
      w[1] = ByteReader::load_f32(q + 4);
      w[2] = ByteReader::load_f32(q + 8);
      // Only three weights are stored; the fourth is what they leave of 1. Weights 0.5, 0.25 and
      // 0.125 give 0.125, and a sum above 1 gives 0.
      w[3] = std::max(0.0, 1.0 - (w[0] + w[1] + w[2]));
      const uint8_t* bip = q + 12;
      int32_t* bi = &m.bone_indices[size_t(v) * 4];
      float* bw = &m.bone_weights[size_t(v) * 4];
      int filled = 0;
      double sum = 0;
      double fw[4] = {0, 0, 0, 0};
      for (int k = 0; k < 4; ++k) {
        uint8_t b = bip[k];
        // Usable influences are packed to the front. A slot is dropped when its weight is
        // negligible or NaN, its index lies outside the names, or its name is empty.
        if (w[k] > 1e-6 && b < nnames && !names[b].empty()) {
          bi[filled] = slots.bone_of[b];
          fw[filled] = w[k];
          sum += w[k];
          ++filled;
        }
      }
      // With no usable influence the vertex is bound wholly to bone 0, so the weights never divide
      // by zero.
      if (!(sum > 1e-6)) {
        bi[0] = 0;
        bw[0] = 1.0f;
        for (int k = 1; k < 4; ++k) bi[k] = 0, bw[k] = 0.0f;
      } else {
        // Rescaling makes up for dropped slots: if 0.6 and 0.2 survive, they become about 0.75 and
        // 0.25.
        for (int k = 0; k < filled; ++k) bw[k] = float(fw[k] / sum);
        for (int k = filled; k < 4; ++k) bi[k] = 0, bw[k] = 0.0f;
      }
      q += 16;
    }
    double nx = ByteReader::load_f32(q), ny = ByteReader::load_f32(q + 4), nz = ByteReader::load_f32(q + 8);
    double vx = -nz, vy = nx, vz = ny;
    double len = std::sqrt(vx * vx + vy * vy + vz * vz);
    float* nrm = &m.normals[size_t(v) * 3];
    // A zero-length or non-finite normal cannot be normalised, so a fixed unit vector takes its
    // place.
    if (len <= 1e-8 || !std::isfinite(len)) {
      nrm[0] = 0.0f;
      nrm[1] = 0.0f;
      nrm[2] = 1.0f;
    } else {
      nrm[0] = float(vx / len);
      nrm[1] = float(vy / len);
      nrm[2] = float(vz / len);
    }
    float* uv = &m.uvs[size_t(v) * 2];
    uv[0] = ByteReader::load_f32(q + 12);
    uv[1] = ByteReader::load_f32(q + 16);
    p += vsize;
  }
  r.skip(size_t(nv) * vsize, "mesh vertices");

  m.indices.resize(size_t(ntri) * 3);
  const uint8_t* t = r.cursor();
  // Indices are stored as 16-bit little-endian values: bytes 0x34 0x12 give 0x1234.
  for (size_t i = 0; i < m.indices.size(); ++i) m.indices[i] = uint32_t(t[2 * i] | (t[2 * i + 1] << 8));
  r.skip(size_t(ntri) * 6, "mesh triangles");
  // The tangents are not kept, but must be passed over for the next mesh to start at the right
  // offset.
  if (version >= 100) r.skip(size_t(nv) * 16, "mesh tangents");

  m.tex_name = m.tex_index < d.textures.size() ? d.textures[m.tex_index] : std::string();
}

}  // namespace

// Fields are located relative to the first NUL, at offset z: alpha is at z + 29 and the two-sided
// flag at z + 69. With z = 10 the flag is byte 79, the same byte the full-size default reads. If
// there is no NUL, or the floats would run past the block, alpha stays 1 and that default stands.
Material parse_material(std::string_view block) {
  Material mat;
  mat.raw = std::string(block);
  const size_t n = block.size();
  const auto* b = reinterpret_cast<const uint8_t*>(block.data());
  mat.two_sided = n == SKI_MATERIAL_SIZE && b[79] == 1;
  mat.diffuse_alpha = 1.0f;
  size_t z = block.find('\0');
  if (z == std::string_view::npos) return mat;
  if (z + 17 + 16 > n) return mat;
  mat.diffuse_alpha = ByteReader::load_f32(b + z + 17 + 12);
  if (z + 69 < n) mat.two_sided = b[z + 69] == 1;
  return mat;
}

SKI_Loader::SKI_Loader(std::string_view bytes, const Skeleton* skeleton, std::string path)
    : bytes_(bytes), skeleton_(skeleton), path_(std::move(path)) {}

SkiData SKI_Loader::parse() {
  ByteReader r(bytes_, "SKI");
  SkiData d;
  r.need(SKI_HEADER_SIZE, "header");
  r.skip(8);
  d.ski_type = version_ = r.u32();
  uint32_t n_skin = r.u32();
  uint32_t n_rigid = r.u32();
  r.skip(8);
  uint32_t tc = r.u32();
  uint32_t mc = r.u32();
  uint32_t bc = r.u32();
  r.skip(68);

  // Counts are never trusted for sizing: a string or material list ends at
  // the end of the file.
  if (d.ski_type >= 9)
    for (uint32_t i = 0; i < bc && !r.at_end(); ++i) d.bips.push_back(read_pw_str(r));
  for (uint32_t i = 0; i < tc && !r.at_end(); ++i) d.textures.push_back(read_pw_str(r));
  for (uint32_t i = 0; i < mc && !r.at_end(); ++i) {
    // The last block may be shorter than 80 bytes; parse_material accepts any length.
    size_t n = std::min(SKI_MATERIAL_SIZE, r.remaining());
    d.materials.push_back(parse_material(r.bytes(n)));
  }

  // Declared out here because the slot table may point into it for the whole mesh loop.
  std::vector<std::string> storage;
  SlotNames slots = make_slot_names(d, skeleton_, storage);
  // Widened before adding, so two large 32-bit counts cannot wrap to a small total.
  uint64_t total = uint64_t(n_skin) + n_rigid;
  for (uint64_t i = 0; i < total; ++i) {
    bool skin = i < n_skin;
    // Each mesh record takes at least its fixed fields; a count the file
    // cannot hold fails at the first short record.
    Mesh m;
    read_mesh(r, skin, d.ski_type, d, slots, m);
    d.meshes.push_back(std::move(m));
  }
  return d;
}

SkiData load_ski(const std::string& path, const Skeleton* skeleton) {
  std::string bytes = read_file(path, MAX_BINARY_FILE_BYTES);
  return SKI_Loader(bytes, skeleton, path).parse();
}

}  // namespace tessaro
