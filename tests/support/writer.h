// The test writer: engine files byte for byte from in-memory descriptions.
//
// Sections:
//   bytes      little-endian appenders
//   SKI        SkiDesc, write_ski, and the box and figure builders
//
// Engine meshes are authored for the engine's clockwise front faces: the
// builders wind every outside face clockwise seen from outside, in the
// stored (left-handed engine) coordinates, so each triangle's right-hand
// cross product points outward.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "support/scratch.h"  // scratch_dir, TempTree: most writer users need a folder

namespace tessaro::testing {

// ---- bytes -----------------------------------------------------------------
struct Bytes {
  std::string data;
  Bytes& u8(uint8_t v);
  Bytes& u16(uint16_t v);
  Bytes& u32(uint32_t v);
  Bytes& i32(int32_t v) { return u32(uint32_t(v)); }
  Bytes& f32(float v);
  Bytes& raw(const std::string& s);
  Bytes& zeros(size_t n);
  // An engine string: uint32 length and the GBK bytes of the UTF-8 text.
  Bytes& pw_str(const std::string& utf8);
  // An engine string whose bytes are given as they are (already GBK, or junk).
  Bytes& pw_str_raw(const std::string& bytes);
  size_t size() const { return data.size(); }
};

// Writes bytes to a file, creating its folder; returns the path.
std::string write_file(const std::string& path, const std::string& bytes);

// ---- SKI -------------------------------------------------------------------
struct SkiVertexDesc {
  std::array<float, 3> pos{};      // engine coordinates
  std::array<float, 3> weights{};  // w0..w2 (w3 is implied)
  std::array<uint8_t, 4> bips{};   // bip indices
  std::array<float, 3> normal{0, 1, 0};
  std::array<float, 2> uv{};
};

struct SkiMeshDesc {
  std::string name;
  bool skin = true;
  uint32_t tex_index = 0;
  uint32_t mat_index = 0;
  uint32_t bone = 0;  // rigid meshes only
  std::vector<SkiVertexDesc> vertices;
  std::vector<uint16_t> indices;
  // When set, written as the index count instead of indices.size().
  int64_t index_count_override = -1;
};

struct SkiMaterialDesc {
  std::string name;  // non-empty names make the block longer than 80 bytes
  std::array<float, 4> ambient{0.5f, 0.5f, 0.5f, 1};
  std::array<float, 4> diffuse{1, 1, 1, 1};
  std::array<float, 4> emissive{0, 0, 0, 1};
  std::array<float, 4> specular{0, 0, 0, 1};
  float power = 0;
  bool two_sided = false;
};

struct SkiDesc {
  uint32_t version = 9;
  std::vector<std::string> bips;
  std::vector<std::string> textures;
  std::vector<SkiMaterialDesc> materials;
  std::vector<SkiMeshDesc> meshes;  // written skin meshes first, then rigid, each in order
  // Header counts written instead of the real ones when set (hostile files).
  int64_t bip_count_override = -1;
  int64_t texture_count_override = -1;
  int64_t material_count_override = -1;
  int64_t skin_count_override = -1;
  int64_t rigid_count_override = -1;
};

std::string material_block(const SkiMaterialDesc& m);
std::string write_ski(const SkiDesc& d);

// An axis-aligned box in engine coordinates, 24 vertices, 12 triangles, each
// outside face wound clockwise seen from outside (right-hand cross product
// outward), normals outward, uvs 0..1.
// Skin boxes bind every vertex fully to bip `bip`.
SkiMeshDesc make_box(const std::string& name, std::array<float, 3> center, std::array<float, 3> half,
                     bool skin = true, uint8_t bip = 0, uint32_t tex_index = 0, uint32_t mat_index = 0);
// Appends one mesh's vertices and triangles to another.
void append_mesh(SkiMeshDesc& to, const SkiMeshDesc& from);
// A small standing figure (engine Y up): body, head, two arms and two legs,
// each part a box bound to its own bip (0 body, 1 head, 2 left arm, 3 right
// arm, 4 left leg, 5 right leg).
SkiMeshDesc make_figure(const std::string& name, float height = 2.0f, uint32_t tex_index = 0,
                        uint32_t mat_index = 0);
// Bip names of make_figure, in bip order.
std::vector<std::string> figure_bips();

}  // namespace tessaro::testing
