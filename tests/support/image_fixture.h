// Pictures built in code for the image tests and benchmarks.
#pragma once

#include <cstdint>

#include "image/image.h"

namespace tessaro::testing {

// Something like a frame of the 3D view: a vertical gradient background, a
// checkered floor band, and a shaded sphere with a highlight whose place
// depends on `t`, so consecutive frames differ. Smooth shading and a
// textured grain give the tens of thousands of distinct colours a real
// frame has.
RgbImage scene_frame(int w, int h, int t);

// Pseudo-random pixels (xorshift from `seed`).
RgbImage noise_image(int w, int h, uint32_t seed);

// Every pixel the same colour.
RgbImage flat_image(int w, int h, uint8_t r, uint8_t g, uint8_t b);

// Peak signal-to-noise ratio of b against a (same size), in dB; 99 when equal.
double psnr(const RgbImage& a, const RgbImage& b);

}  // namespace tessaro::testing
