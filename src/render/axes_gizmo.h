// The axes gizmo: three lines from the model's origin, +X red, +Y green,
// +Z blue, drawn over the scene with the line program.
#pragma once

#include "formats/pw_math.h"

namespace tessaro {

class Program;

// Owns its vertex array and buffer; move-only. Needs a current GL context
// for render and release.
class AxesGizmo {
 public:
  AxesGizmo() = default;
  AxesGizmo(AxesGizmo&& o) noexcept;
  AxesGizmo& operator=(AxesGizmo&& o) noexcept;
  AxesGizmo(const AxesGizmo&) = delete;
  AxesGizmo& operator=(const AxesGizmo&) = delete;
  ~AxesGizmo();

  // Draws lines of `length` (at least 0.001) through `line_prog` (its
  // in_position and in_color) without depth test or depth writes, restoring
  // the depth write mask. The buffer is rebuilt when the length changed.
  void render(const Program& line_prog, double length, const Matrix& proj, const Matrix& view,
              const Matrix& model);
  // Releases the GL objects; safe to repeat.
  void release() noexcept;

 private:
  void build(const Program& line_prog, double length);

  unsigned vao_ = 0, vbo_ = 0;  // GLuint
  double length_ = 0.0;  // the length the buffer holds
};

}  // namespace tessaro
