/*
 * Builds SKI model files in memory and writes byte strings to disk. Little-endian appenders that
 * return their own object form the base, and the material, mesh and file writers chain them in the
 * order the fields are stored. The box and figure builders produce mesh descriptions that
 * write_ski then serialises. Counts in a description can be overridden without changing the data
 * that follows, so a file may claim more or less than it holds.
 */
#include "support/writer.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "formats/pw_str.h"
#include "platform/fs.h"

namespace tessaro::testing {

// ---- bytes -----------------------------------------------------------------
Bytes& Bytes::u8(uint8_t v) {
  data.push_back(char(v));
  return *this;
}
Bytes& Bytes::u16(uint16_t v) {
  data.push_back(char(v & 0xFF));
  data.push_back(char(v >> 8));
  return *this;
}
Bytes& Bytes::u32(uint32_t v) {
  for (int i = 0; i < 4; ++i) data.push_back(char((v >> (8 * i)) & 0xFF));
  return *this;
}
// Copies the float's bit pattern, so the exact value, NaN included, goes through u32's byte order.
Bytes& Bytes::f32(float v) {
  uint32_t b;
  std::memcpy(&b, &v, 4);
  return u32(b);
}
Bytes& Bytes::raw(const std::string& s) {
  data += s;
  return *this;
}
Bytes& Bytes::zeros(size_t n) {
  data.append(n, '\0');
  return *this;
}
// The length prefix counts GBK bytes, not characters: two Chinese characters of 6 UTF-8 bytes are
// written as length 4.
Bytes& Bytes::pw_str(const std::string& utf8) { return pw_str_raw(utf8_to_gbk(utf8)); }
Bytes& Bytes::pw_str_raw(const std::string& bytes) {
  u32(uint32_t(bytes.size()));
  return raw(bytes);
}

std::string write_file(const std::string& path, const std::string& bytes) {
  auto p = fs_path(path);
  // A bare file name has no parent folder to create.
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), std::streamsize(bytes.size()));
  // A failed open also leaves the stream in a failed state, so this one check covers opening and
  // writing.
  if (!f) throw std::runtime_error("cannot write " + path);
  return path;
}

// ---- SKI -------------------------------------------------------------------
std::string material_block(const SkiMaterialDesc& m) {
  Bytes b;
  // With an empty name the block is 80 bytes: 11 for the tag and terminator, 64 for four colours,
  // 5 for power and the two-sided byte.
  b.raw("MATERIAL: ").raw(utf8_to_gbk(m.name)).u8(0);
  for (const auto* c : {&m.ambient, &m.diffuse, &m.emissive, &m.specular})
    for (float v : *c) b.f32(v);
  b.f32(m.power).u8(m.two_sided ? 1 : 0);
  return b.data;
}

namespace {
void write_mesh(Bytes& b, const SkiMeshDesc& m, uint32_t version) {
  b.pw_str(m.name).u32(m.tex_index).u32(m.mat_index);
  // Only rigid meshes store a bone here; skin meshes store weights and bip indices in each vertex,
  // making it 48 bytes instead of 32.
  if (!m.skin) b.u32(m.bone);
  b.u32(uint32_t(m.vertices.size()));
  // The override changes the stated count only; the indices written below stay the same.
  b.u32(m.index_count_override >= 0 ? uint32_t(m.index_count_override) : uint32_t(m.indices.size()));
  for (const auto& v : m.vertices) {
    for (float x : v.pos) b.f32(x);
    if (m.skin) {
      for (float w : v.weights) b.f32(w);
      for (uint8_t i : v.bips) b.u8(i);
    }
    for (float x : v.normal) b.f32(x);
    for (float x : v.uv) b.f32(x);
  }
  for (size_t i = 0; i + 2 < m.indices.size(); i += 3) {
    b.u16(m.indices[i]).u16(m.indices[i + 1]).u16(m.indices[i + 2]);
  }
  // From version 100 on, 16 more bytes a vertex follow the indices, filled with zeros here.
  if (version >= 100) b.zeros(m.vertices.size() * 16);
}
}  // namespace

std::string write_ski(const SkiDesc& d) {
  uint32_t n_skin = 0, n_rigid = 0;
  for (const auto& m : d.meshes) (m.skin ? n_skin : n_rigid)++;
  // Any value from 0 up replaces the real count, so 0 can be forced too; a negative one means no
  // override.
  auto pick = [](int64_t over, size_t real) { return over >= 0 ? uint32_t(over) : uint32_t(real); };
  Bytes b;
  b.raw("MOXBIKIN");  // 8 bytes the reader skips
  b.u32(d.version);
  b.u32(pick(d.skin_count_override, n_skin)).u32(pick(d.rigid_count_override, n_rigid));
  b.u32(0).u32(0);
  b.u32(pick(d.texture_count_override, d.textures.size()));
  b.u32(pick(d.material_count_override, d.materials.size()));
  b.u32(pick(d.bip_count_override, d.bips.size()));
  b.zeros(68);
  if (d.version >= 9)
    for (const auto& s : d.bips) b.pw_str(s);
  for (const auto& s : d.textures) b.pw_str(s);
  for (const auto& m : d.materials) b.raw(material_block(m));
  // A mesh block carries no mark of its kind, so the order must match the two header counts: skin
  // meshes first, then rigid.
  for (const auto& m : d.meshes)
    if (m.skin) write_mesh(b, m, d.version);
  for (const auto& m : d.meshes)
    if (!m.skin) write_mesh(b, m, d.version);
  return b.data;
}

SkiMeshDesc make_box(const std::string& name, std::array<float, 3> c, std::array<float, 3> h, bool skin,
                     uint8_t bip, uint32_t tex_index, uint32_t mat_index) {
  SkiMeshDesc m;
  m.name = name;
  m.skin = skin;
  m.tex_index = tex_index;
  m.mat_index = mat_index;
  // For each face: outward axis and sign; two in-face axes u, v with u x v
  // pointing outward. The engine's coordinates are left-handed, so a face
  // that a viewer outside sees wound clockwise has its right-hand cross
  // product pointing outward: triangles a, a+u+v, a+v and a, a+u, a+u+v.
  for (int axis = 0; axis < 3; ++axis) {
    for (int sign = -1; sign <= 1; sign += 2) {
      // The cyclic choice makes u x v point along +axis: for axis 0, y x z = x. Swapping them for
      // the negative side turns it to -axis.
      int ua = (axis + 1) % 3, va = (axis + 2) % 3;
      if (sign < 0) std::swap(ua, va);
      std::array<float, 3> n{0, 0, 0};
      n[axis] = float(sign);
      // Faces share no vertices, as each needs its own normal and uvs, so base goes up by 4 a
      // face, from 0 to 20.
      uint16_t base = uint16_t(m.vertices.size());
      const float corner[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};  // (u, v) of a, a+v, a+u+v, a+u
      const float uvs[4][2] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
      for (int k = 0; k < 4; ++k) {
        SkiVertexDesc v;
        v.pos = c;
        v.pos[axis] += sign * h[axis];
        v.pos[ua] += corner[k][0] * h[ua];
        v.pos[va] += corner[k][1] * h[va];
        v.normal = n;
        v.uv = {uvs[k][0], uvs[k][1]};
        v.weights = {1, 0, 0};
        v.bips = {bip, 0, 0, 0};
        m.vertices.push_back(v);
      }
      for (uint16_t i : {0, 2, 1, 0, 3, 2}) m.indices.push_back(uint16_t(base + i));
    }
  }
  return m;
}

void append_mesh(SkiMeshDesc& to, const SkiMeshDesc& from) {
  // Taken before the insert, so the appended indices shift past the old vertices. Indices are
  // 16-bit, which limits the joined mesh to 65536 vertices.
  uint16_t base = uint16_t(to.vertices.size());
  to.vertices.insert(to.vertices.end(), from.vertices.begin(), from.vertices.end());
  for (uint16_t i : from.indices) to.indices.push_back(uint16_t(base + i));
}

// A name's position is the bip index make_figure binds to, so both must change together.
std::vector<std::string> figure_bips() {
  return {"Bip01 Spine",      "Bip01 Head",    "Bip01 L UpperArm",
          "Bip01 R UpperArm", "Bip01 L Thigh", "Bip01 R Thigh"};
}

SkiMeshDesc make_figure(const std::string& name, float height, uint32_t tex_index, uint32_t mat_index) {
  // Proportions are laid out for a height of 2. There the legs span 0 to 0.9, the body 0.9 to 1.6
  // and the head 1.65 to 1.95.
  float s = height / 2.0f;
  SkiMeshDesc m =
      make_box(name, {0, 1.25f * s, 0}, {0.3f * s, 0.35f * s, 0.15f * s}, true, 0, tex_index, mat_index);
  // Appending copies vertices and indices alone, so the figure keeps the name, texture and
  // material of the body box.
  append_mesh(m, make_box(name, {0, 1.8f * s, 0}, {0.15f * s, 0.15f * s, 0.15f * s}, true, 1));
  append_mesh(m, make_box(name, {0.45f * s, 1.3f * s, 0}, {0.1f * s, 0.3f * s, 0.1f * s}, true, 2));
  append_mesh(m, make_box(name, {-0.45f * s, 1.3f * s, 0}, {0.1f * s, 0.3f * s, 0.1f * s}, true, 3));
  append_mesh(m, make_box(name, {0.15f * s, 0.45f * s, 0}, {0.12f * s, 0.45f * s, 0.12f * s}, true, 4));
  append_mesh(m, make_box(name, {-0.15f * s, 0.45f * s, 0}, {0.12f * s, 0.45f * s, 0.12f * s}, true, 5));
  return m;
}

}  // namespace tessaro::testing
