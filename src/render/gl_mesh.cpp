/*
 * Checks a mesh's CPU arrays, packs them into one interleaved vertex buffer and an index buffer,
 * and draws them later through a vertex array that records the layout. cube_arrays() and
 * mesh_from_data() prepare the input; the GLMesh constructor does the checking and the upload, so
 * render() has only uniforms and bindings to set. Each GL name has one owner: a move hands it over
 * and leaves 0 behind, and release() skips zeros. A constructor that fails halfway frees what it
 * made before the exception leaves.
 */
#include "render/gl_mesh.h"

#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include "scene/model.h"

namespace tessaro {

namespace {

// A missing attribute is an error here, so a mesh cannot be built against a program that lacks
// part of its layout.
void bind_float_attr(const Program& prog, const char* name, int components, GLsizei stride, size_t offset) {
  GLint loc = prog.attribute(name);
  if (loc < 0) throw std::runtime_error(std::string("program has no attribute ") + name);
  glEnableVertexAttribArray(GLuint(loc));
  glVertexAttribPointer(GLuint(loc), components, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<const void*>(offset));
}

// The integer form of the pointer call keeps bone numbers as integers for an ivec4 input; the
// float form would convert them.
void bind_int_attr(const Program& prog, const char* name, int components, GLsizei stride, size_t offset) {
  GLint loc = prog.attribute(name);
  if (loc < 0) throw std::runtime_error(std::string("program has no attribute ") + name);
  glEnableVertexAttribArray(GLuint(loc));
  glVertexAttribIPointer(GLuint(loc), components, GL_INT, stride, reinterpret_cast<const void*>(offset));
}

// GL keeps an error until it is read, so one check after a run of calls catches a failure in any
// of them.
void check_gl(const char* what) {
  GLenum err = glGetError();
  if (err != GL_NO_ERROR) throw std::runtime_error(std::string(what) + ": GL error " + std::to_string(err));
}

}  // namespace

GLMesh::GLMesh(const Program& prog, const std::vector<float>& positions, const std::vector<float>& normals,
               const std::vector<float>& uvs, const std::vector<uint32_t>& indices,
               std::optional<RgbaView> texture, std::array<float, 3> base_color,
               const std::vector<int32_t>* bone_indices, const std::vector<float>* bone_weights)
    : prog_(&prog), base_color_(base_color) {
  // The division drops a remainder, which the comparison then catches: 10 position floats give v =
  // 3, and 9 differs from 10. All input checks run before the first GL object exists, so throwing
  // from them leaves nothing to free.
  const size_t v = positions.size() / 3;
  if (positions.size() != v * 3 || normals.size() != v * 3 || uvs.size() != v * 2)
    throw std::runtime_error("vertex arrays of different lengths");
  // An index past the end would make the GPU read outside the vertex buffer. With no vertices, any
  // index throws.
  for (uint32_t i : indices)
    if (i >= v)
      throw std::runtime_error("index " + std::to_string(i) + " beyond " + std::to_string(v) + " vertices");
  // One skin array without the other is ignored and gives the static layout.
  skinned_ = bone_indices && bone_weights;
  if (skinned_ && (bone_indices->size() != v * 4 || bone_weights->size() != v * 4))
    throw std::runtime_error("skin arrays of a different length");
  if (texture && (texture->width <= 0 || texture->height <= 0 || !texture->rgba))
    throw std::runtime_error("empty texture image");

  // Interleave: 8 floats a vertex, then 4 ints and 4 floats when skinned. The
  // ints are stored bit for bit in the same buffer.
  const size_t words = skinned_ ? 16 : 8;
  std::vector<uint32_t> interleaved(v * words);
  for (size_t i = 0; i < v; ++i) {
    uint32_t* out = interleaved.data() + i * words;
    // Offsets here count 4-byte words: 0, 3, 6, 8 and 12 become the byte offsets 0, 12, 24, 32 and
    // 48 in the attribute calls below. Both places must change together.
    std::memcpy(out + 0, &positions[i * 3], 12);
    std::memcpy(out + 3, &normals[i * 3], 12);
    std::memcpy(out + 6, &uvs[i * 2], 8);
    if (skinned_) {
      std::memcpy(out + 8, &(*bone_indices)[i * 4], 16);
      std::memcpy(out + 12, &(*bone_weights)[i * 4], 16);
    }
  }
  vertex_count_ = v;
  index_count_ = indices.size();

  // The destructor does not run for an object whose constructor throws, so the handler has to
  // release the GL names itself.
  try {
    glGenVertexArrays(1, &vao_);
    glGenBuffers(1, &vbo_);
    glGenBuffers(1, &ibo_);
    if (!vao_ || !vbo_ || !ibo_) throw std::runtime_error("cannot create buffers");
    // Bound before the index buffer, because the vertex array stores that binding and render()
    // relies on it.
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(interleaved.size() * 4), interleaved.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * 4), indices.data(), GL_STATIC_DRAW);
    const GLsizei stride = GLsizei(words * 4);
    bind_float_attr(prog, "in_position", 3, stride, 0);
    bind_float_attr(prog, "in_normal", 3, stride, 12);
    bind_float_attr(prog, "in_uv", 2, stride, 24);
    if (skinned_) {
      bind_int_attr(prog, "in_bones", 4, stride, 32);
      bind_float_attr(prog, "in_weights", 4, stride, 48);
    }
    // Unbound so that a later index buffer binding elsewhere cannot replace the one stored in this
    // vertex array.
    glBindVertexArray(0);
    check_gl("vertex array");

    if (texture) {
      glGenTextures(1, &tex_);
      if (!tex_) throw std::runtime_error("cannot create texture");
      glBindTexture(GL_TEXTURE_2D, tex_);
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      // Rows go up in the order decoded: the image's top row lands at t = 0.
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, texture->width, texture->height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                   texture->rgba);
      // Has to follow the upload of level 0, from which the smaller levels are computed; the
      // minifying filter below needs them.
      glGenerateMipmap(GL_TEXTURE_2D);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      glBindTexture(GL_TEXTURE_2D, 0);
      check_gl("texture");
    }
  } catch (...) {
    glBindVertexArray(0);
    release();
    throw;
  }
}

// The source keeps its counts and colour but loses its GL names, so its render() returns at once
// and its destructor deletes nothing.
GLMesh::GLMesh(GLMesh&& o) noexcept
    : prog_(o.prog_),
      base_color_(o.base_color_),
      skinned_(o.skinned_),
      vbo_(std::exchange(o.vbo_, 0)),
      ibo_(std::exchange(o.ibo_, 0)),
      vao_(std::exchange(o.vao_, 0)),
      tex_(std::exchange(o.tex_, 0)),
      vertex_count_(o.vertex_count_),
      index_count_(o.index_count_) {}

// Its own objects go first, as their names would be lost once overwritten. The self check keeps a
// mesh from releasing the names it is about to take.
GLMesh& GLMesh::operator=(GLMesh&& o) noexcept {
  if (this != &o) {
    release();
    prog_ = o.prog_;
    base_color_ = o.base_color_;
    skinned_ = o.skinned_;
    vbo_ = std::exchange(o.vbo_, 0);
    ibo_ = std::exchange(o.ibo_, 0);
    vao_ = std::exchange(o.vao_, 0);
    tex_ = std::exchange(o.tex_, 0);
    vertex_count_ = o.vertex_count_;
    index_count_ = o.index_count_;
  }
  return *this;
}

GLMesh::~GLMesh() { release(); }

// When all names are 0 no GL call is made, so a moved-from or already released mesh can be
// destroyed without a context.
void GLMesh::release() noexcept {
  if (vao_) glDeleteVertexArrays(1, &vao_);
  if (vbo_) glDeleteBuffers(1, &vbo_);
  if (ibo_) glDeleteBuffers(1, &ibo_);
  if (tex_) glDeleteTextures(1, &tex_);
  vao_ = vbo_ = ibo_ = tex_ = 0;
}

// The program is not made current here; the draw call uses whichever one is, so the caller must
// have selected the mesh's own program first.
void GLMesh::render(const Matrix& model) const {
  if (!vao_ || !prog_) return;
  prog_->set_mat4("m_model", model.to_gl());
  if (tex_) {
    prog_->set_int("use_tex", 1);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, tex_);
    prog_->set_int("tex", 0);
  } else {
    // base_color is written only on this branch; after a textured mesh the uniform still holds an
    // earlier mesh's value.
    prog_->set_int("use_tex", 0);
    prog_->set_vec3("base_color", base_color_[0], base_color_[1], base_color_[2]);
  }
  glBindVertexArray(vao_);
  // With an index buffer bound through the vertex array, the null pointer means offset 0 in that
  // buffer.
  glDrawElements(GL_TRIANGLES, GLsizei(index_count_), GL_UNSIGNED_INT, nullptr);
  glBindVertexArray(0);
}

// Corners are not shared between faces, because each face needs its own normal; hence 24 vertices
// instead of 8.
MeshArrays cube_arrays(float size) {
  const float h = size / 2;
  struct Face {
    float n[3];
    float c[4][3];
  };
  const Face faces[6] = {
      {{0, 0, 1}, {{-h, -h, h}, {h, -h, h}, {h, h, h}, {-h, h, h}}},
      {{0, 0, -1}, {{h, -h, -h}, {-h, -h, -h}, {-h, h, -h}, {h, h, -h}}},
      {{1, 0, 0}, {{h, -h, h}, {h, -h, -h}, {h, h, -h}, {h, h, h}}},
      {{-1, 0, 0}, {{-h, -h, -h}, {-h, -h, h}, {-h, h, h}, {-h, h, -h}}},
      {{0, 1, 0}, {{-h, h, h}, {h, h, h}, {h, h, -h}, {-h, h, -h}}},
      {{0, -1, 0}, {{-h, -h, -h}, {h, -h, -h}, {h, -h, h}, {-h, -h, h}}},
  };
  // Matched to the corners by position in the list. On the four side faces the first two corners
  // are the lower ones, so v = 0 runs along the bottom edge.
  const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  MeshArrays m;
  for (uint32_t k = 0; k < 6; ++k) {
    for (int c = 0; c < 4; ++c) {
      m.positions.insert(m.positions.end(), faces[k].c[c], faces[k].c[c] + 3);
      m.normals.insert(m.normals.end(), faces[k].n, faces[k].n + 3);
      m.uvs.insert(m.uvs.end(), uv[c], uv[c] + 2);
    }
    // The corners run counter-clockwise seen from outside; the triangles are
    // listed the other way round so that the outside is the clockwise front.
    const uint32_t b = 4 * k;
    // For the second face b is 4, giving 4, 6, 5 and 4, 7, 6; both triangles share the diagonal
    // from corner 0 to corner 2.
    const uint32_t tri[6] = {b + 0, b + 2, b + 1, b + 0, b + 3, b + 2};
    m.indices.insert(m.indices.end(), tri, tri + 6);
  }
  return m;
}

// The pixels behind `texture` are read only during construction, so they need not outlive this
// call.
GLMesh make_cube(const Program& prog, float size, std::optional<RgbaView> texture) {
  MeshArrays m = cube_arrays(size);
  return GLMesh(prog, m.positions, m.normals, m.uvs, m.indices, texture);
}

GLMesh mesh_from_data(const Program& prog, const MeshData& md, bool skinned) {
  std::optional<RgbaView> tex;
  if (md.tex_rgba) tex = RgbaView{md.tex_rgba->width, md.tex_rgba->height, md.tex_rgba->rgba.data()};
  // White for textured meshes shows up only in base_color(), since render() does not write the
  // colour when there is a texture.
  const std::array<float, 3> base = md.tex_rgba ? std::array<float, 3>{1.0f, 1.0f, 1.0f} : UNTEXTURED_COLOR;
  if (!skinned) return GLMesh(prog, md.positions, md.normals, md.uvs, md.indices, tex, base);
  const size_t v = md.positions.size() / 3;
  // The weights are not tested here; the constructor throws if either array does not hold four
  // values per vertex.
  if (md.mesh_type == 0 && !md.bone_indices.empty())
    return GLMesh(prog, md.positions, md.normals, md.uvs, md.indices, tex, base, &md.bone_indices,
                  &md.bone_weights);
  // Rigid meshes (and skin meshes without bone data) follow one bone fully,
  // so both kinds take the one skinning path.
  const int32_t bone = md.rigid_bone >= 0 ? int32_t(md.rigid_bone) : 0;
  std::vector<int32_t> bones(v * 4, 0);
  std::vector<float> weights(v * 4, 0.0f);
  // With rigid bone 5 each vertex gets bones 5, 0, 0, 0 and weights 1, 0, 0, 0; the spare slots
  // name bone 0, a valid number, and add nothing.
  for (size_t i = 0; i < v; ++i) {
    bones[i * 4] = bone;
    weights[i * 4] = 1.0f;
  }
  // The constructor copies both local arrays into the vertex buffer and keeps no pointer to them,
  // so they may end with this function.
  return GLMesh(prog, md.positions, md.normals, md.uvs, md.indices, tex, base, &bones, &weights);
}

}  // namespace tessaro
