/*
 * Turns each non-empty effect batch into a flat float array on the CPU, copies it into a reused
 * vertex buffer and draws it as plain triangles. Both renderers take the same path: write the
 * uniforms, set the effect state, then build, upload, set the blend function, bind the sprite and
 * draw batch by batch, and put depth writes and blending back. The upload has to precede its draw,
 * because it leaves the vertex array bound and overwrites the previous batch's data. Textures and
 * buffers are made on first use and live until release(), which needs the GL context while it
 * still holds any.
 */
#include "render/gfx/gfx_renderers.h"

#include <algorithm>

namespace tessaro {

// ---- blend codes -----------------------------------------------------------

std::pair<GLenum, GLenum> blend_for(int64_t /*src_blend*/, int64_t dest_blend) {
  // With a source alpha of 0.25, code 6 gives a quarter of the source plus three quarters of the
  // destination; other codes add that quarter to the whole destination.
  if (dest_blend == 6) return {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
  return {GL_SRC_ALPHA, GL_ONE};
}

// ---- vertex building ---------------------------------------------------------

void expand_particles(const ParticleBatch& b, std::vector<float>& out) {
  const size_t n = b.count();
  // Three particles with six sizes are read as width and height pairs; with three sizes, each
  // value serves as both.
  const bool pairs = b.sizes.size() >= n * 2;
  // Resized before data() is taken, since growing may move the storage. Two particles need 2 * 6 *
  // 12 = 144 floats.
  out.resize(n * 6 * PARTICLE_FLOATS);
  float* o = out.data();
  for (size_t p = 0; p < n; ++p) {
    const float* c = &b.positions[p * 3];
    const float* col = &b.colors[p * 4];
    const float w = pairs ? b.sizes[p * 2] : b.sizes[p];
    const float h = pairs ? b.sizes[p * 2 + 1] : b.sizes[p];
    const float r = b.rots[p];
    // The six vertices differ only in floats 3 and 4, the corner; the vertex shader spreads the
    // shared centre into a quad.
    for (const auto& k : PARTICLE_CORNERS) {
      o[0] = c[0], o[1] = c[1], o[2] = c[2];
      o[3] = k[0], o[4] = k[1];
      o[5] = w, o[6] = h;
      o[7] = r;
      o[8] = col[0], o[9] = col[1], o[10] = col[2], o[11] = col[3];
      o += PARTICLE_FLOATS;
    }
  }
}

// The mesh is drawn without an index buffer, so its vertices must already lie in triangle order,
// three for each triangle.
void interleave_mesh(const MeshBatch& b, std::vector<float>& out) {
  const size_t n = b.vertex_count();
  out.resize(n * GFXMESH_FLOATS);
  float* o = out.data();
  const TriangleArrays& m = b.mesh;
  for (size_t v = 0; v < n; ++v) {
    o[0] = m.positions[v * 3], o[1] = m.positions[v * 3 + 1], o[2] = m.positions[v * 3 + 2];
    o[3] = m.uvs[v * 2], o[4] = m.uvs[v * 2 + 1];
    o[5] = m.colors[v * 4], o[6] = m.colors[v * 4 + 1], o[7] = m.colors[v * 4 + 2],
    o[8] = m.colors[v * 4 + 3];
    o += GFXMESH_FLOATS;
  }
}

size_t grown_capacity(size_t capacity, size_t need) {
  // A capacity of 0 falls through even when nothing is needed. From 4096 bytes, a need of 5000
  // gives exactly 5000, and a later need of 3000 keeps that.
  if (capacity != 0 && need <= capacity) return capacity;
  return std::max(need, MIN_VBO_BYTES);
}

// ---- SpriteCache -------------------------------------------------------------

GLuint SpriteCache::texture(const std::shared_ptr<const Image>& image) {
  // bind_sprite() takes 0 as "no texture" and switches sampling off.
  if (!image) return 0;
  auto it = entries_.find(image.get());
  if (it != entries_.end()) return it->second.tex;
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  // Rows are tightly packed; with an alignment of 8, GL would skip four bytes after each row of
  // odd width.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Rows as they lie: the image's top row at v = 0.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image->width, image->height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               image->rgba.data());
  // A filter without mipmaps comes first, so the texture stays complete and usable if building the
  // mipmaps fails.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // Clears errors left by earlier calls, so that the check below judges glGenerateMipmap alone.
  while (glGetError() != GL_NO_ERROR) {
  }
  glGenerateMipmap(GL_TEXTURE_2D);
  if (glGetError() == GL_NO_ERROR)
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GLint(wrap_));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GLint(wrap_));
  entries_.emplace(image.get(), Entry{image, tex});
  return tex;
}

// Texture names handed out earlier are invalid after this; the next request for an image uploads
// it again.
void SpriteCache::release() noexcept {
  for (auto& [key, e] : entries_) glDeleteTextures(1, &e.tex);
  entries_.clear();
}

// ---- DynamicVbo ----------------------------------------------------------------

void DynamicVbo::upload(const Program& prog, std::span<const Attr> layout, size_t stride_floats,
                        const float* data, size_t need) {
  size_t cap = grown_capacity(vbo_ ? capacity_ : 0, need);
  // The vertex array remembers the buffer that was bound when its attribute pointers were set, so
  // a new buffer needs a new array. The layout is read only here, so one DynamicVbo must stay with
  // one program and one layout.
  if (!vbo_ || cap != capacity_) {
    release();
    glGenBuffers(1, &vbo_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(cap), nullptr, GL_DYNAMIC_DRAW);
    glGenVertexArrays(1, &vao_);
    glBindVertexArray(vao_);
    for (const Attr& a : layout) {
      GLint loc = prog.attribute(a.name);
      // An attribute without a location in the program is skipped, not treated as an error.
      if (loc < 0) continue;
      glEnableVertexAttribArray(GLuint(loc));
      glVertexAttribPointer(GLuint(loc), a.components, GL_FLOAT, GL_FALSE,
                            GLsizei(stride_floats * sizeof(float)),
                            reinterpret_cast<const void*>(a.offset * sizeof(float)));
    }
    capacity_ = cap;
  }
  glBindVertexArray(vao_);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  // Bytes beyond `need` keep old data; the vertex count of the draw call keeps them from being
  // read.
  glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(need), data);
}

void DynamicVbo::release() noexcept {
  if (vao_) glDeleteVertexArrays(1, &vao_);
  if (vbo_) glDeleteBuffers(1, &vbo_);
  vao_ = vbo_ = 0;
  capacity_ = 0;
}

// ---- drawing -----------------------------------------------------------------

namespace {

// Offsets follow the write order of expand_particles(): the size starts at float 5, which is byte
// 20 of a 48-byte vertex.
const DynamicVbo::Attr PARTICLE_LAYOUT[] = {
    {"in_center", 3, 0}, {"in_corner", 2, 3}, {"in_size", 2, 5}, {"in_rot", 1, 7}, {"in_color", 4, 8}};
const DynamicVbo::Attr GFXMESH_LAYOUT[] = {{"in_pos", 3, 0}, {"in_uv", 2, 3}, {"in_color", 4, 5}};

// The model's depth still hides effects behind it, but effects write no depth and so never cut
// holes in one another.
void begin_effect_state() {
  glEnable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glDepthMask(GL_FALSE);
}

// Depth writes must return before the next frame, because glClear leaves the depth buffer
// untouched while the mask is off.
void end_effect_state() {
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
}

void bind_sprite(const Program& prog, GLuint tex) {
  if (tex) {
    prog.set_int("use_tex", 1);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, tex);
    prog.set_int("tex", 0);
  } else {
    prog.set_int("use_tex", 0);
  }
}

}  // namespace

ParticleRenderer::ParticleRenderer() : prog_(PARTICLE_VERT, PARTICLE_FRAG) {}
ParticleRenderer::~ParticleRenderer() { release(); }

void ParticleRenderer::draw(std::span<const ParticleBatch> batches, const std::array<float, 16>& proj,
                            const std::array<float, 16>& view, const std::array<float, 3>& cam_right,
                            const std::array<float, 3>& cam_up, const std::array<float, 16>& model) {
  if (batches.empty()) return;
  prog_.use();
  prog_.set_mat4("m_proj", proj);
  prog_.set_mat4("m_view", view);
  prog_.set_mat4("m_model", model);
  prog_.set_vec3("cam_right", cam_right[0], cam_right[1], cam_right[2]);
  prog_.set_vec3("cam_up", cam_up[0], cam_up[1], cam_up[2]);
  begin_effect_state();
  // Batches are blended in the order given, with no sorting by depth, so the caller's order
  // decides the result of overlapping alpha-blended sprites.
  for (const ParticleBatch& b : batches) {
    if (b.count() == 0) continue;
    expand_particles(b, verts_);
    vbo_.upload(prog_, PARTICLE_LAYOUT, PARTICLE_FLOATS, verts_.data(), verts_.size() * sizeof(float));
    auto [sf, df] = blend_for(b.src_blend, b.dest_blend);
    glBlendFunc(sf, df);
    bind_sprite(prog_, cache_.texture(b.rgba));
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(b.count() * 6));
  }
  end_effect_state();
}

// The program is kept, so a later draw() still works and makes its textures and buffer anew.
void ParticleRenderer::release() noexcept {
  cache_.release();
  vbo_.release();
}

GfxMeshRenderer::GfxMeshRenderer() : prog_(GFXMESH_VERT, GFXMESH_FRAG) {}
GfxMeshRenderer::~GfxMeshRenderer() { release(); }

void GfxMeshRenderer::draw(std::span<const MeshBatch> batches, const std::array<float, 16>& proj,
                           const std::array<float, 16>& view, const std::array<float, 16>& model) {
  if (batches.empty()) return;
  prog_.use();
  prog_.set_mat4("m_proj", proj);
  prog_.set_mat4("m_view", view);
  prog_.set_mat4("m_model", model);
  begin_effect_state();
  for (const MeshBatch& b : batches) {
    if (b.vertex_count() == 0) continue;
    interleave_mesh(b, verts_);
    vbo_.upload(prog_, GFXMESH_LAYOUT, GFXMESH_FLOATS, verts_.data(), verts_.size() * sizeof(float));
    auto [sf, df] = blend_for(b.src_blend, b.dest_blend);
    glBlendFunc(sf, df);
    bind_sprite(prog_, cache_.texture(b.rgba));
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(b.vertex_count()));
  }
  end_effect_state();
}

void GfxMeshRenderer::release() noexcept {
  cache_.release();
  vbo_.release();
}

}  // namespace tessaro
