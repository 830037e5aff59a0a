// GPU side of one mesh: an interleaved vertex buffer, a uint32 index buffer,
// a vertex array binding them to a program, and an optional RGBA8 texture.
//
// Vertex layouts (float32 unless noted), chosen by the presence of both skin
// arrays, not by the program:
//   static   32 bytes: in_position 3, in_normal 3, in_uv 2
//   skinned  64 bytes: the above, in_bones 4 x int32 (ivec4), in_weights 4
// Textures are uploaded top row first, so the image's top row lies at v = 0.
#pragma once

#include <epoxy/gl.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "formats/pw_math.h"
#include "render/shaders.h"

namespace tessaro {

struct MeshData;

// A borrowed RGBA8 image: width x height pixels, rows top first, no padding.
struct RgbaView {
  int width = 0;
  int height = 0;
  const uint8_t* rgba = nullptr;
};

inline constexpr std::array<float, 3> DEFAULT_BASE_COLOR{0.8f, 0.8f, 0.8f};
// Base colour of a mesh drawn without a texture.
inline constexpr std::array<float, 3> UNTEXTURED_COLOR{0.75f, 0.72f, 0.68f};

class GLMesh {
 public:
  // positions and normals V x 3, uvs V x 2, indices three a triangle;
  // bone_indices and bone_weights V x 4 each, or both null for the static
  // layout. Throws std::runtime_error when an array's size does not match V,
  // an index is out of range, or a GL object cannot be made (for instance a
  // program without the attributes of the chosen layout). The program must
  // outlive the mesh.
  GLMesh(const Program& prog, const std::vector<float>& positions, const std::vector<float>& normals,
         const std::vector<float>& uvs, const std::vector<uint32_t>& indices,
         std::optional<RgbaView> texture = std::nullopt, std::array<float, 3> base_color = DEFAULT_BASE_COLOR,
         const std::vector<int32_t>* bone_indices = nullptr,
         const std::vector<float>* bone_weights = nullptr);
  GLMesh(GLMesh&& o) noexcept;
  GLMesh& operator=(GLMesh&& o) noexcept;
  GLMesh(const GLMesh&) = delete;
  GLMesh& operator=(const GLMesh&) = delete;
  ~GLMesh();

  // Writes m_model and the texture uniforms (use_tex, tex or base_color) and
  // draws every index as a triangle list. The caller has set m_proj, m_view,
  // mat_alpha and, for the skinned program, the palette.
  void render(const Matrix& model) const;
  // Releases the vertex array, both buffers and the texture; safe to repeat.
  void release() noexcept;

  bool skinned() const { return skinned_; }
  bool textured() const { return tex_ != 0; }
  std::array<float, 3> base_color() const { return base_color_; }
  size_t vertex_count() const { return vertex_count_; }
  size_t index_count() const { return index_count_; }

 private:
  const Program* prog_ = nullptr;
  std::array<float, 3> base_color_{};
  bool skinned_ = false;
  GLuint vbo_ = 0, ibo_ = 0, vao_ = 0, tex_ = 0;
  size_t vertex_count_ = 0, index_count_ = 0;
};

// CPU arrays of a mesh before upload.
struct MeshArrays {
  std::vector<float> positions;  // V x 3
  std::vector<float> normals;    // V x 3
  std::vector<float> uvs;        // V x 2
  std::vector<uint32_t> indices;
};

// The placeholder cube centred on the origin with edges of `size`: six faces
// of four corners each (24 vertices, 36 indices), one normal per face, UVs
// (0,0) (1,0) (1,1) (0,1). Each face's triangles run clockwise seen from
// outside, matching the engine's meshes and the viewer's clockwise front
// faces.
MeshArrays cube_arrays(float size = 1.0f);
GLMesh make_cube(const Program& prog, float size = 1.0f, std::optional<RgbaView> texture = std::nullopt);

// The GPU mesh of a model mesh. Untextured meshes get UNTEXTURED_COLOR.
// Skinned: skin meshes with bone data keep it; every other mesh follows its
// rigid bone (0 when negative) with weight 1.
GLMesh mesh_from_data(const Program& prog, const MeshData& md, bool skinned);

}  // namespace tessaro
