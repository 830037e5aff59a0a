// Offscreen contexts and targets (see offscreen.h).
#include "headless/offscreen.h"

#ifndef _WIN32
#include <epoxy/egl.h>
#endif
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "platform/fs.h"

namespace tessaro {
namespace {

#ifndef _WIN32
// Gets an OpenGL context without a visible window, and lets pictures be drawn into and read back
// from framebuffer objects. make_offscreen_context tries EGL, then a hidden GLFW window, and
// returns whichever context was created behind one interface. That context must be current before
// an OffscreenTarget is built and until it is destroyed, since its constructor, destructor, bind
// and read all issue GL calls. Drawing lands in the multisampled framebuffer; read resolves it
// into the single-sample one and copies the pixels out. The EGL display and GLFW's initialisation
// belong to the process and outlive each context.
class EglContext final : public OffscreenContext {
 public:
  EglContext(EGLDisplay dpy, EGLContext ctx) : dpy_(dpy), ctx_(ctx) {}
  ~EglContext() override {
    // EGL defers the destruction of a context that is still current, so it is released from this
    // thread first.
    eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(dpy_, ctx_);
  }
  bool make_current() override {
    // With no surface there is no default framebuffer, so drawing needs a framebuffer object such
    // as OffscreenTarget's.
    return eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx_) == EGL_TRUE;
  }
  void release_current() override { eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT); }
  const char* kind() const override { return "egl-surfaceless"; }

 private:
  EGLDisplay dpy_;
  EGLContext ctx_;
};

// The surfaceless display, initialised once for the process (contexts of
// several threads share it). Null when the platform is missing.
EGLDisplay surfaceless_display(std::string& error) {
  // The outcome of the first call is kept, failure included: later calls return the same display
  // or the same text and never retry.
  static std::once_flag once;
  static EGLDisplay dpy = EGL_NO_DISPLAY;
  static std::string failure;
  std::call_once(once, [] {
    // libepoxy loads libEGL on first use; without it there is no EGL at all.
    if (!epoxy_has_egl()) {
      failure = "EGL is not available";
      return;
    }
    // EGL_NO_DISPLAY asks for the client extensions, the ones that can be queried before any
    // display exists.
    if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) {
      failure = "EGL has no surfaceless platform";
      return;
    }
    EGLDisplay d = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (d == EGL_NO_DISPLAY || !eglInitialize(d, &major, &minor)) {
      failure = "eglInitialize failed on the surfaceless platform";
      return;
    }
    // Set only after eglInitialize succeeds, so a non-null result is always an initialised
    // display.
    dpy = d;
  });
  error = failure;
  return dpy;
}

std::unique_ptr<OffscreenContext> make_egl_context(std::string& error) {
  EGLDisplay dpy = surfaceless_display(error);
  if (dpy == EGL_NO_DISPLAY) return nullptr;
  // The bound API is per-thread state and starts as OpenGL ES; without this call eglCreateContext
  // would not make a desktop context.
  if (!eglBindAPI(EGL_OPENGL_API)) {
    error = "EGL cannot bind desktop OpenGL";
    return nullptr;
  }
  const EGLint cfg_attrs[] = {
      EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_NONE};
  EGLConfig cfg = nullptr;
  EGLint n = 0;
  const bool no_config = epoxy_has_egl_extension(dpy, "EGL_KHR_no_config_context");
  // No surface type is listed, so EGL's default of window-capable configurations applies and a
  // surfaceless display may match none. That case is a successful call with n = 0, hence the
  // second test. The context can then still be made without a configuration if the extension
  // allows it.
  if (!eglChooseConfig(dpy, cfg_attrs, &cfg, 1, &n) || n < 1) {
    if (!no_config) {
      error = "EGL offers no OpenGL configuration";
      return nullptr;
    }
    cfg = EGL_NO_CONFIG_KHR;
  }
  const EGLint ctx_attrs[] = {EGL_CONTEXT_MAJOR_VERSION,
                              3,
                              EGL_CONTEXT_MINOR_VERSION,
                              3,
                              EGL_CONTEXT_OPENGL_PROFILE_MASK,
                              EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                              EGL_NONE};
  EGLContext ctx = eglCreateContext(dpy, cfg, EGL_NO_CONTEXT, ctx_attrs);
  if (ctx == EGL_NO_CONTEXT) {
    error = "EGL cannot create an OpenGL 3.3 core context";
    return nullptr;
  }
  return std::make_unique<EglContext>(dpy, ctx);
}
#endif

class GlfwContext final : public OffscreenContext {
 public:
  explicit GlfwContext(GLFWwindow* w) : window_(w) {}
  ~GlfwContext() override {
    // Detaches only if this window's context is the current one, leaving another context on this
    // thread in place.
    if (glfwGetCurrentContext() == window_) glfwMakeContextCurrent(nullptr);
    glfwDestroyWindow(window_);
  }
  bool make_current() override {
    glfwMakeContextCurrent(window_);
    // glfwMakeContextCurrent returns nothing, so success is read back from the current context.
    return glfwGetCurrentContext() == window_;
  }
  void release_current() override { glfwMakeContextCurrent(nullptr); }
  const char* kind() const override { return "glfw-hidden"; }

 private:
  GLFWwindow* window_;
};

std::unique_ptr<OffscreenContext> make_glfw_context(std::string& error) {
  static bool initialised = false;
  // The flag is set only on success, so a failed glfwInit is tried again on the next call, while
  // glfwTerminate is registered once. The flag has no lock, which relies on calls coming from the
  // main thread.
  if (!initialised) {
    if (!glfwInit()) {
      error = "no window system for a hidden window";
      return nullptr;
    }
    initialised = true;
    std::atexit(glfwTerminate);
  }
  // Hints persist between windows; the reset drops any set earlier in the process.
  glfwDefaultWindowHints();
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  // The 16x16 size does not limit the pictures, which are drawn into framebuffer objects with
  // their own storage.
  GLFWwindow* w = glfwCreateWindow(16, 16, "tessaro", nullptr, nullptr);
  if (!w) {
    error = "cannot create a hidden OpenGL 3.3 window";
    return nullptr;
  }
  return std::make_unique<GlfwContext>(w);
}

}  // namespace

std::unique_ptr<OffscreenContext> make_offscreen_context(std::string& error) {
  const std::optional<std::string> want = get_env("TESSARO_OFFSCREEN");
  std::string egl_error;
#ifndef _WIN32
  // Only the exact value "glfw" skips EGL; any other value behaves as if the variable were unset.
  if (!want || *want != "glfw") {
    if (auto ctx = make_egl_context(egl_error)) return ctx;
  }
#endif
  std::string glfw_error;
  if (auto ctx = make_glfw_context(glfw_error)) return ctx;
  // When both ways fail the two reasons are joined, as in "EGL is not available; no window system
  // for a hidden window". If EGL was skipped, egl_error is empty and only the second is given.
  error = egl_error.empty() ? glfw_error : egl_error + "; " + glfw_error;
  return nullptr;
}

OffscreenTarget::OffscreenTarget(int width, int height, int samples) : width_(width), height_(height) {
  GLint max_size = 0, max_samples = 0;
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &max_size);
  glGetIntegerv(GL_MAX_SAMPLES, &max_samples);
  // Checked before any GL object is created, so this throw has nothing to free.
  if (width <= 0 || height <= 0 || width > max_size || height > max_size)
    throw std::runtime_error("picture size " + std::to_string(width) + "x" + std::to_string(height) +
                             " outside 1.." + std::to_string(max_size));
  // With the default of 4, a driver maximum of 8 keeps 4 and a maximum of 2 gives 2; a negative
  // request becomes 0.
  samples = std::clamp(samples, 0, int(max_samples));
  glGenFramebuffers(1, &ms_fbo_);
  glGenRenderbuffers(1, &ms_color_);
  glGenRenderbuffers(1, &ms_depth_);
  glBindRenderbuffer(GL_RENDERBUFFER, ms_color_);
  glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, width, height);
  glBindRenderbuffer(GL_RENDERBUFFER, ms_depth_);
  glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH24_STENCIL8, width, height);
  glBindFramebuffer(GL_FRAMEBUFFER, ms_fbo_);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, ms_color_);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, ms_depth_);
  // The status is that of the framebuffer bound now, so it must be taken before fbo_ is bound.
  const bool ms_ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;

  glGenFramebuffers(1, &fbo_);
  // No depth buffer here: this framebuffer only receives the resolved colour.
  glGenRenderbuffers(1, &color_);
  glBindRenderbuffer(GL_RENDERBUFFER, color_);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color_);
  const bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (!ms_ok || !ok) {
    // A constructor that throws does not get its destructor run by the language, so the GL objects
    // are freed by hand here.
    this->~OffscreenTarget();
    throw std::runtime_error("offscreen framebuffer incomplete");
  }
}

OffscreenTarget::~OffscreenTarget() {
  const GLuint fbos[] = {ms_fbo_, fbo_};
  const GLuint rbs[] = {ms_color_, ms_depth_, color_};
  glDeleteFramebuffers(2, fbos);
  glDeleteRenderbuffers(3, rbs);
  ms_fbo_ = fbo_ = ms_color_ = ms_depth_ = color_ = 0;
}

void OffscreenTarget::bind() const {
  glBindFramebuffer(GL_FRAMEBUFFER, ms_fbo_);
  glDrawBuffer(GL_COLOR_ATTACHMENT0);
}

RgbaImage OffscreenTarget::read() const {
  // Drains errors left by earlier GL calls, so the check after glReadPixels reports only what
  // happened in this method.
  while (glGetError() != GL_NO_ERROR) {
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, ms_fbo_);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo_);
  // Pixels cannot be read straight from a multisampled framebuffer, so the blit resolves them
  // first. Such a blit needs source and destination rectangles of equal size.
  glBlitFramebuffer(0, 0, width_, height_, 0, 0, width_, height_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  std::vector<uint8_t> bottom_up(size_t(width_) * size_t(height_) * 4);
  // Rows must be tightly packed: at width 3 a row is 12 bytes, which a leftover alignment of 8
  // would pad to 16, past the buffer's size.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
  const GLenum err = glGetError();
  // Unbinds before the error test, so success and failure leave the same state; bind must be
  // called again before more drawing.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (err != GL_NO_ERROR) throw std::runtime_error("glReadPixels: GL error " + std::to_string(err));
  RgbaImage img{width_, height_, std::vector<uint8_t>(bottom_up.size())};
  // OpenGL hands rows bottom first; the picture keeps them top first. The
  // window's screenshot is opaque, and so is this.
  const size_t row = size_t(width_) * 4;
  // At height 3, picture row 0 comes from GL row 2, row 1 from row 1 and row 2 from row 0.
  for (int y = 0; y < height_; ++y)
    std::memcpy(img.rgba.data() + size_t(y) * row, bottom_up.data() + size_t(height_ - 1 - y) * row, row);
  for (size_t i = 3; i < img.rgba.size(); i += 4) img.rgba[i] = 255;
  return img;
}

}  // namespace tessaro
