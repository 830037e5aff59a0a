// GLSL 330 sources of the mesh and line programs, and the small program
// object the viewer draws with.
//
// Uniform contract of the mesh programs (static and skinned):
//   m_proj, m_view, m_model  mat4, column-major float32 (Matrix::to_gl)
//   tex (sampler2D, unit 0), use_tex (int), base_color (vec3), mat_alpha (float)
//   skin[MAX_BONES]          mat4 palette, skinned program only (scene/animator.h)
// Attributes: in_position, in_normal, in_uv; skinned adds in_bones (ivec4)
// and in_weights; the line program takes in_position and in_color.
#pragma once

#include <epoxy/gl.h>

#include <array>
#include <map>
#include <string>

namespace tessaro {

extern const char* const MESH_VERT;
extern const char* const SKIN_VERT;
extern const char* const MESH_FRAG;
extern const char* const LINE_VERT;
extern const char* const LINE_FRAG;

// A linked program. Owns its GL object; move-only. Uniform locations are
// looked up once per name; writes to a uniform the program does not have are
// dropped (GL location -1), as OpenGL itself does.
class Program {
 public:
  Program() = default;
  // Compiles and links; throws std::runtime_error carrying the compiler's or
  // linker's log on failure. Needs a current GL context.
  Program(const char* vertex_src, const char* fragment_src);
  Program(Program&& o) noexcept;
  Program& operator=(Program&& o) noexcept;
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  ~Program();

  GLuint id() const { return id_; }
  void use() const;
  GLint uniform(const char* name) const;
  // Attribute location, or -1 when the program has no such attribute.
  GLint attribute(const char* name) const;
  // Array length of an active uniform as the linked program reports it
  // (0 when the uniform is not active).
  int uniform_array_length(const char* name) const;

  // Setters act on this program (they make it current first).
  void set_mat4(const char* name, const std::array<float, 16>& column_major) const;
  void set_mat4_array(const char* name, const float* column_major, int count) const;
  void set_int(const char* name, int v) const;
  void set_float(const char* name, float v) const;
  void set_vec3(const char* name, float x, float y, float z) const;

  void release();

 private:
  GLuint id_ = 0;
  mutable std::map<std::string, GLint> locations_;
};

}  // namespace tessaro
