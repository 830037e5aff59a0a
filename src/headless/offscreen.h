// OpenGL without a window on screen: a 3.3 core context and a multisampled
// framebuffer object that the pictures are drawn into.
//
// The context comes from EGL on Mesa's surfaceless platform, which needs no
// display server at all; where EGL cannot give one (no EGL library, a driver
// without the platform, Windows) a hidden window of the window toolkit
// carries it instead. TESSARO_OFFSCREEN=glfw asks for the hidden window
// directly (for tests of that path).
#pragma once

#include <epoxy/gl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tessaro {

class OffscreenContext {
 public:
  virtual ~OffscreenContext() = default;
  // Makes the context current on the calling thread (any thread, one at a
  // time); false when the driver refuses.
  virtual bool make_current() = 0;
  virtual void release_current() = 0;
  // "egl-surfaceless" or "glfw-hidden".
  virtual const char* kind() const = 0;
};

// Creates one context; call from the main thread (the hidden window's
// toolkit needs it). Returns null with `error` set when no way works.
std::unique_ptr<OffscreenContext> make_offscreen_context(std::string& error);

// The picture as 8-bit RGBA, rows top first.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
};

// A width x height framebuffer object with 4-sample colour and depth
// buffers (fewer when the driver offers fewer), resolved into a
// single-sample one before reading. Needs a current context.
class OffscreenTarget {
 public:
  // Throws std::runtime_error when the size exceeds the driver's limit or
  // the framebuffer is incomplete.
  OffscreenTarget(int width, int height, int samples = 4);
  ~OffscreenTarget();
  OffscreenTarget(const OffscreenTarget&) = delete;
  OffscreenTarget& operator=(const OffscreenTarget&) = delete;

  // Binds the multisampled framebuffer for drawing.
  void bind() const;
  // Resolves and reads the picture. Throws std::runtime_error on a GL error.
  RgbaImage read() const;

  int width() const { return width_; }
  int height() const { return height_; }

 private:
  int width_, height_;
  GLuint ms_fbo_ = 0, ms_color_ = 0, ms_depth_ = 0;
  GLuint fbo_ = 0, color_ = 0;
};

}  // namespace tessaro
