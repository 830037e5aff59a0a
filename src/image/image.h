// Images as the recorder and the encoders pass them around.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessaro {

// 8 bits per channel RGB, top row first, rows packed (3 * width bytes each).
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // width * height * 3

  RgbImage() = default;
  RgbImage(int w, int h) : width(w), height(h), pixels(size_t(w) * size_t(h) * 3) {}
  size_t pixel_count() const { return size_t(width) * size_t(height); }
  bool operator==(const RgbImage&) const = default;
};

// A palette image: every pixel an index into its own palette of 1 to 256
// RGB entries. Top row first, one byte a pixel.
struct IndexedImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> palette;  // 3 bytes (R, G, B) an entry
  std::vector<uint8_t> indices;  // width * height

  size_t colour_count() const { return palette.size() / 3; }
  bool operator==(const IndexedImage&) const = default;
};

}  // namespace tessaro
