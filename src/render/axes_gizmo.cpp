// The axes gizmo (see axes_gizmo.h).
#include "render/axes_gizmo.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "render/shaders.h"

namespace tessaro {

static_assert(std::is_same_v<GLuint, unsigned>, "the header keeps the handles as unsigned");

// The source's handles become 0, so its destructor deletes nothing and a later render on it builds
// new objects.
AxesGizmo::AxesGizmo(AxesGizmo&& o) noexcept
    : vao_(std::exchange(o.vao_, 0)), vbo_(std::exchange(o.vbo_, 0)), length_(o.length_) {}

AxesGizmo& AxesGizmo::operator=(AxesGizmo&& o) noexcept {
  if (this != &o) {
    // Frees this object's own GL objects first; overwriting the handles would lose them.
    release();
    vao_ = std::exchange(o.vao_, 0);
    vbo_ = std::exchange(o.vbo_, 0);
    length_ = o.length_;
  }
  return *this;
}

AxesGizmo::~AxesGizmo() { release(); }

void AxesGizmo::release() noexcept {
  if (vao_) glDeleteVertexArrays(1, &vao_);
  if (vbo_) glDeleteBuffers(1, &vbo_);
  vao_ = vbo_ = 0;
}

void AxesGizmo::build(const Program& line_prog, double length) {
  release();
  // Keeps the requested length, not the clamped one: for length 0 the lines are 0.001 long, yet
  // the next render compares 0 with 0 and does not rebuild.
  length_ = length;
  const float L = float(std::max(length, 0.001));
  // Position then colour, two vertices a segment: +X red, +Y green, +Z blue.
  const float v[6][6] = {
      {0, 0, 0, 1.0f, 0.15f, 0.15f}, {L, 0, 0, 1.0f, 0.15f, 0.15f}, {0, 0, 0, 0.15f, 1.0f, 0.15f},
      {0, L, 0, 0.15f, 1.0f, 0.15f}, {0, 0, 0, 0.3f, 0.5f, 1.0f},   {0, 0, L, 0.3f, 0.5f, 1.0f},
  };
  glGenVertexArrays(1, &vao_);
  glGenBuffers(1, &vbo_);
  glBindVertexArray(vao_);
  // The attribute pointers set below record the buffer bound at that moment, so this has to come
  // before them.
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  glBufferData(GL_ARRAY_BUFFER, sizeof v, v, GL_STATIC_DRAW);
  const GLint pos = line_prog.attribute("in_position");
  const GLint col = line_prog.attribute("in_color");
  // An attribute with a negative location is left out. A vertex is six floats, so the stride is 24
  // bytes, with the position in the first 12 and the colour from byte 12.
  if (pos >= 0) {
    glEnableVertexAttribArray(GLuint(pos));
    glVertexAttribPointer(GLuint(pos), 3, GL_FLOAT, GL_FALSE, 24, nullptr);
  }
  if (col >= 0) {
    glEnableVertexAttribArray(GLuint(col));
    glVertexAttribPointer(GLuint(col), 3, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<const void*>(size_t(12)));
  }
  glBindVertexArray(0);
}

void AxesGizmo::render(const Program& line_prog, double length, const Matrix& proj, const Matrix& view,
                       const Matrix& model) {
  if (!vao_ || length != length_) build(line_prog, length);
  line_prog.set_mat4("m_proj", proj.to_gl());
  line_prog.set_mat4("m_view", view.to_gl());
  line_prog.set_mat4("m_model", model.to_gl());
  GLboolean depth_writes = GL_TRUE;
  glGetBooleanv(GL_DEPTH_WRITEMASK, &depth_writes);
  glDepthMask(GL_FALSE);
  glDisable(GL_DEPTH_TEST);
  glBindVertexArray(vao_);
  glDrawArrays(GL_LINES, 0, 6);
  glBindVertexArray(0);
  // Unlike the write mask, the depth test is not saved: it is on after this call, whatever it was
  // before.
  glEnable(GL_DEPTH_TEST);
  glDepthMask(depth_writes);
}

}  // namespace tessaro
