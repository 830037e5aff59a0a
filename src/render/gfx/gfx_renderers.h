// The effect renderers: camera-facing particle quads and ready triangles,
// drawn from the effect group's batches after the model's own meshes.
//
// Sections: shader sources, blend codes, vertex building (CPU, no GL
// calls), SpriteCache, ParticleRenderer, GfxMeshRenderer.
//
// Matrices are 16 float32 in column-major order (OpenGL's mat4 layout).
// Each renderer owns its program, its sprite texture cache and one dynamic
// vertex buffer that only grows (at least 4096 bytes); every non-empty batch
// is one upload at offset 0 and one draw call. Vertex data is built into
// storage the renderer keeps, so a steady state allocates nothing. All GL
// work happens on the thread that owns the context.
#pragma once

#include <epoxy/gl.h>

#include <array>
#include <memory>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "formats/texture.h"
#include "render/shaders.h"
#include "scene/effects.h"

namespace tessaro {

// ---- shader sources --------------------------------------------------------
extern const char* const PARTICLE_VERT;
extern const char* const PARTICLE_FRAG;
extern const char* const GFXMESH_VERT;
extern const char* const GFXMESH_FRAG;

// Fragments whose alpha is below this are discarded.
inline constexpr float ALPHA_DISCARD = 0.003f;

// ---- blend codes -----------------------------------------------------------
// (source, destination) factors: DestBlend 6 is alpha blending, every other
// code additive; the source factor is always the source alpha.
std::pair<GLenum, GLenum> blend_for(int64_t src_blend, int64_t dest_blend);

// ---- vertex building ---------------------------------------------------------
// Floats per vertex: centre 3, corner 2, size 2, rotation 1, colour 4.
inline constexpr size_t PARTICLE_FLOATS = 12;
// Floats per vertex: position 3, uv 2, colour 4.
inline constexpr size_t GFXMESH_FLOATS = 9;
// The corners of a particle quad in vertex order: two triangles.
inline constexpr std::array<std::array<float, 2>, 6> PARTICLE_CORNERS = {
    {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}}};
// The smallest vertex buffer.
inline constexpr size_t MIN_VBO_BYTES = 4096;

// Six vertices per particle, particle after particle, into `out` (resized;
// its capacity is kept). Sizes given once per particle serve both axes.
void expand_particles(const ParticleBatch& b, std::vector<float>& out);
// One interleaved vertex per mesh vertex into `out`.
void interleave_mesh(const MeshBatch& b, std::vector<float>& out);
// The capacity a buffer of `capacity` bytes must grow to for `need` bytes:
// unchanged when it fits, else max(need, MIN_VBO_BYTES). 0 means no buffer.
size_t grown_capacity(size_t capacity, size_t need);

// ---- SpriteCache -------------------------------------------------------------
// Textures keyed by the identity of the decoded image; each entry keeps its
// image alive, so an identity is never reused while its texture is cached.
class SpriteCache {
 public:
  explicit SpriteCache(GLenum wrap) : wrap_(wrap) {}
  // The texture of the image (made on first use), or 0 for no image.
  GLuint texture(const std::shared_ptr<const Image>& image);
  size_t size() const { return entries_.size(); }
  void release() noexcept;

 private:
  struct Entry {
    std::shared_ptr<const Image> image;
    GLuint tex;
  };
  GLenum wrap_;
  std::unordered_map<const Image*, Entry> entries_;
};

// A dynamic vertex buffer and the vertex array that binds a layout to it.
class DynamicVbo {
 public:
  struct Attr {
    const char* name;
    GLint components;
    size_t offset;  // in floats
  };
  // Makes sure `need` bytes fit (a new, larger buffer and vertex array when
  // they do not) and uploads `data` at offset 0; leaves the array bound.
  void upload(const Program& prog, std::span<const Attr> layout, size_t stride_floats, const float* data,
              size_t need);
  size_t capacity() const { return capacity_; }
  void release() noexcept;

 private:
  GLuint vbo_ = 0, vao_ = 0;
  size_t capacity_ = 0;
};

// ---- ParticleRenderer --------------------------------------------------------
class ParticleRenderer {
 public:
  // Builds the program; needs the current GL context. Throws what Program throws.
  ParticleRenderer();
  ~ParticleRenderer();
  ParticleRenderer(const ParticleRenderer&) = delete;
  ParticleRenderer& operator=(const ParticleRenderer&) = delete;

  // Draws the batches with the effect's model matrix; cam_right and cam_up
  // are the camera's axes in world space. Leaves blending off, depth writes
  // on, the depth test on and face culling off (nothing changes without
  // batches).
  void draw(std::span<const ParticleBatch> batches, const std::array<float, 16>& proj,
            const std::array<float, 16>& view, const std::array<float, 3>& cam_right,
            const std::array<float, 3>& cam_up, const std::array<float, 16>& model);
  GLuint sprite_texture(const std::shared_ptr<const Image>& image) { return cache_.texture(image); }
  size_t vbo_capacity() const { return vbo_.capacity(); }
  size_t cached_textures() const { return cache_.size(); }
  void release() noexcept;

 private:
  Program prog_;
  SpriteCache cache_{GL_CLAMP_TO_EDGE};
  DynamicVbo vbo_;
  std::vector<float> verts_;
};

// ---- GfxMeshRenderer ---------------------------------------------------------
class GfxMeshRenderer {
 public:
  GfxMeshRenderer();
  ~GfxMeshRenderer();
  GfxMeshRenderer(const GfxMeshRenderer&) = delete;
  GfxMeshRenderer& operator=(const GfxMeshRenderer&) = delete;

  // Draws the batches' triangles with the model matrix (the identity for
  // axis-locked quads, already in world space); the same states as above.
  void draw(std::span<const MeshBatch> batches, const std::array<float, 16>& proj,
            const std::array<float, 16>& view, const std::array<float, 16>& model);
  GLuint sprite_texture(const std::shared_ptr<const Image>& image) { return cache_.texture(image); }
  size_t vbo_capacity() const { return vbo_.capacity(); }
  size_t cached_textures() const { return cache_.size(); }
  void release() noexcept;

 private:
  Program prog_;
  SpriteCache cache_{GL_REPEAT};
  DynamicVbo vbo_;
  std::vector<float> verts_;
};

}  // namespace tessaro
