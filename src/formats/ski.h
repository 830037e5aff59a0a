// Skinned mesh reader (.ski).
//
// Reads a .ski byte span front to back into SkiData. Positions and normals
// come out in the viewer basis ((x, y, z) -> (-z, x, y)); texture coordinates
// and triangles as stored (v = 0 is the top row of the texture image).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/bon.h"

namespace tessaro {

struct Material {
  bool two_sided = false;
  float diffuse_alpha = 1.0f;
  std::string raw;  // the block's bytes as read (80, or fewer at the end of the file)
};

struct Mesh {
  std::string name;
  int mesh_type = 0;  // 0 skin, 1 rigid
  uint32_t tex_index = 0;
  uint32_t mat_index = 0;
  std::string tex_name;               // empty when tex_index is outside the names
  std::vector<float> positions;       // V x 3, viewer basis
  std::vector<float> normals;         // V x 3, unit length, viewer basis
  std::vector<float> uvs;             // V x 2, as stored
  std::vector<uint32_t> indices;      // 3 per triangle, stored order
  std::vector<int32_t> bone_indices;  // V x 4, skin meshes only
  std::vector<float> bone_weights;    // V x 4, skin meshes only
  int64_t rigid_bone = -1;            // stored bone index of a rigid mesh; -1 for skin

  size_t vertex_count() const { return positions.size() / 3; }
  size_t triangle_count() const { return indices.size() / 3; }
};

struct SkiData {
  uint32_t ski_type = 0;
  std::vector<std::string> bips;
  std::vector<std::string> textures;
  std::vector<Material> materials;
  std::vector<Mesh> meshes;  // skin meshes, then rigid meshes
};

constexpr size_t SKI_HEADER_SIZE = 108;
constexpr size_t SKI_MATERIAL_SIZE = 80;

class SKI_Loader {
 public:
  // `bytes` must outlive parse(). `skeleton` is optional (may be null); only
  // its bone names are used.
  SKI_Loader(std::string_view bytes, const Skeleton* skeleton = nullptr, std::string path = {});
  // Throws FormatError when a header, mesh, vertex or triangle read runs past
  // the end, or a count cannot be held by the remaining bytes.
  SkiData parse();
  uint32_t version() const { return version_; }

 private:
  std::string_view bytes_;
  const Skeleton* skeleton_;
  std::string path_;
  uint32_t version_ = 0;
};

// Reads the file whole and parses it; IoError when it cannot be read.
SkiData load_ski(const std::string& path, const Skeleton* skeleton = nullptr);

// Reads one 80-byte material block (fewer bytes at the end of the file).
Material parse_material(std::string_view block);

}  // namespace tessaro
