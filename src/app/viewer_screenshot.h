// Framebuffer reads and the automation screenshot (TESSARO_SELFTEST_SHOT).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessaro {

// The window's picture, RGB 8 bits a channel, rows top first.
struct FrameImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
};
// Reads the default framebuffer's back buffer, resolving multisampling
// first (blit into a single-sample framebuffer). Throws std::runtime_error
// when the read fails. Needs the window's GL context current.
FrameImage read_framebuffer(int width, int height);
// Writes the screenshot PNG with screenshot_texts(); prints its status line
// and never throws.
void save_screenshot(const std::string& path, int width, int height);

}  // namespace tessaro
