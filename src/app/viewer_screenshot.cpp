// Framebuffer reads and the automation screenshot (see viewer_screenshot.h).
#include "app/viewer_screenshot.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "app/cli/png_io.h"
#include "app/core/screenshot_texts.h"
#include "platform/console.h"

namespace tessaro {

FrameImage read_framebuffer(int width, int height) {
  if (width <= 0 || height <= 0)
    throw std::runtime_error("framebuffer size " + std::to_string(width) + "x" + std::to_string(height));
  // Errors left by earlier GL calls are drained first, so the check after glReadPixels reports
  // only errors raised in this function.
  while (glGetError() != GL_NO_ERROR) {
  }
  // The caller's read and draw bindings are kept here and put back whether the read succeeds or
  // fails.
  GLint prev_read = 0, prev_draw = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &prev_read);
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &prev_draw);

  // A multisampled default framebuffer reads back unresolved on some
  // drivers: blit it into a single-sample colour buffer and read that.
  GLuint fbo = 0, rb = 0;
  glGenFramebuffers(1, &fbo);
  glGenRenderbuffers(1, &rb);
  glBindRenderbuffer(GL_RENDERBUFFER, rb);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
  glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
  const bool complete = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;

  FrameImage img;
  std::string failure;
  // Failures are stored as text and thrown only at the end, after the bindings are restored and
  // both GL objects deleted.
  if (!complete) {
    failure = "resolve framebuffer incomplete";
  } else {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    // Both rectangles have the same size, as a blit from a multisampled source requires.
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    std::vector<uint8_t> bottom_up(size_t(width) * size_t(height) * 3);
    // Rows must be tightly packed to match the buffer size. With the default alignment of 4, a
    // width of 5 would pad its 15-byte rows to 16 and run past the end when there are several
    // rows.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, bottom_up.data());
    if (GLenum err = glGetError(); err != GL_NO_ERROR) {
      failure = "glReadPixels: GL error " + std::to_string(err);
    } else {
      // OpenGL hands rows bottom first; the image keeps them top first.
      img.width = width;
      img.height = height;
      img.rgb.resize(bottom_up.size());
      const size_t row = size_t(width) * 3;
      // With height 3, output row 0 comes from row 2 and output row 2 from row 0.
      for (int y = 0; y < height; ++y)
        std::copy_n(bottom_up.data() + size_t(height - 1 - y) * row, row, img.rgb.data() + size_t(y) * row);
    }
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(prev_read));
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(prev_draw));
  glDeleteFramebuffers(1, &fbo);
  glDeleteRenderbuffers(1, &rb);
  if (!failure.empty()) throw std::runtime_error(failure);
  return img;
}

void save_screenshot(const std::string& path, int width, int height) {
  std::string failure;
  try {
    FrameImage img = read_framebuffer(width, height);
    // The PNG writer takes four channels, so each RGB pixel is widened, with alpha fixed at 255 to
    // keep the picture opaque.
    std::vector<uint8_t> rgba(size_t(img.width) * size_t(img.height) * 4);
    for (size_t p = 0, n = size_t(img.width) * size_t(img.height); p < n; ++p) {
      rgba[p * 4 + 0] = img.rgb[p * 3 + 0];
      rgba[p * 4 + 1] = img.rgb[p * 3 + 1];
      rgba[p * 4 + 2] = img.rgb[p * 3 + 2];
      rgba[p * 4 + 3] = 255;
    }
    // An empty result counts as success; otherwise it is the reason, printed below just like a
    // caught exception's text.
    failure = write_png_rgba(path, img.width, img.height, rgba.data(), screenshot_texts());
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (failure.empty())
    print_line("TESSARO_SELFTEST: скриншот -> " + path);
  else
    print_line("TESSARO_SELFTEST: скриншот не сохранён: " + failure);
  std::fflush(stdout);
}

}  // namespace tessaro
