/*
 * Computes test pictures by arithmetic alone, with no image files and no outside source of
 * randomness. scene_frame works pixel by pixel, where the floor overwrites the background and the
 * sphere overwrites both. psnr compares two such pictures, or one with its decoded copy, over the
 * colour bytes.
 */
#include "support/image_fixture.h"

#include <algorithm>
#include <cmath>

namespace tessaro::testing {

RgbImage scene_frame(int w, int h, int t) {
  RgbImage img(w, h);
  // The centre swings sideways by up to a fifth of the width, and the light below turns with t as
  // well, so both move the highlight.
  double cx = w * (0.5 + 0.2 * std::sin(t * 0.21)), cy = h * 0.45, rad = std::min(w, h) * 0.3;
  double lx = std::cos(t * 0.3) * 0.6, ly = -0.5, lz = 0.62;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &img.pixels[(size_t(y) * size_t(w) + size_t(x)) * 3];
      double fy = double(y) / h;
      double r = 40 + 30 * fy, g = 44 + 36 * fy, b = 60 + 50 * fy;
      if (fy > 0.72) {
        // Tiles are a twelfth of the width and a fortieth of the height; an odd sum of column and
        // row is dark. With w = 120, x = 25 and fy = 0.75, column 2 and row 1 give 3, a dark tile.
        bool dark = ((x * 12 / w) + int((fy - 0.72) * 40)) % 2;
        double shade = dark ? 0.55 : 0.85;
        r = 120 * shade + 20 * fy;
        g = 110 * shade;
        b = 90 * shade;
      }
      double dx = (x - cx) / rad, dy = (y - cy) / rad, d2 = dx * dx + dy * dy;
      if (d2 < 1.0) {
        // The surface normal's z, from x² + y² + z² = 1; the test d2 < 1 keeps the root real.
        double nz = std::sqrt(1.0 - d2);
        double lam = std::max(0.0, dx * lx + dy * ly + nz * lz);
        // The high power keeps the highlight small: a lam of 0.9 already falls to about 0.08.
        double specular = std::pow(std::max(0.0, lam), 24);
        double u = std::atan2(dy, dx) * 3 + t * 0.1;
        // A texture's pattern and its fine grain, different in each channel.
        uint32_t hsh = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u;
        hsh = (hsh ^ (hsh >> 13)) * 0x5bd1e995u;
        // Each channel takes its own byte of the hash, scaled to -0.5 to 0.5, so the grain changes
        // a colour by at most 15%. The hash leaves out t, so the grain stays in place on the
        // screen.
        auto grain = [&](int k) { return double((hsh >> (8 * k)) & 0xFF) / 255.0 - 0.5; };
        double tex = 0.75 + 0.25 * std::sin(u * 4) * std::cos(nz * 9);
        double lit = tex * (0.2 + 0.8 * lam);
        r = 200 * lit * (1 + 0.3 * grain(0)) + 255 * specular;
        g = 120 * lit * (1 + 0.3 * grain(1)) + 235 * specular;
        b = 70 * lit * (1 + 0.3 * grain(2)) + 210 * specular;
      }
      // Light plus highlight can pass 255, and converting an out-of-range double to uint8_t is
      // undefined.
      p[0] = uint8_t(std::clamp(r, 0.0, 255.0));
      p[1] = uint8_t(std::clamp(g, 0.0, 255.0));
      p[2] = uint8_t(std::clamp(b, 0.0, 255.0));
    }
  }
  return img;
}

RgbImage noise_image(int w, int h, uint32_t seed) {
  RgbImage img(w, h);
  // Xorshift never leaves zero, so seed 0 runs as 1 and gives the same picture as seed 1.
  uint32_t s = seed ? seed : 1;
  for (uint8_t& v : img.pixels) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    v = uint8_t(s >> 24);
  }
  return img;
}

RgbImage flat_image(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  RgbImage img(w, h);
  for (size_t i = 0; i < img.pixel_count(); ++i) {
    img.pixels[i * 3] = r;
    img.pixels[i * 3 + 1] = g;
    img.pixels[i * 3 + 2] = b;
  }
  return img;
}

double psnr(const RgbImage& a, const RgbImage& b) {
  double se = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    double d = double(a.pixels[i]) - double(b.pixels[i]);
    se += d * d;
  }
  // Equal pictures would divide by zero below. For scale, an error of 1 in every byte gives about
  // 48.1 dB.
  if (se == 0) return 99.0;
  double mse = se / double(a.pixels.size());
  return 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace tessaro::testing
