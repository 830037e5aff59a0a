/*
 * Checks Lanczos resizing against a slow double-precision version of the same filter, allowing a
 * difference of one level per channel. Other tests look at properties that must hold for any size:
 * an unchanged size copies exactly, a flat image stays flat, and the precomputed weights sum to
 * one and stay inside the image. The kernel itself is checked at its zeros and at one value worked
 * out by formula.
 */
#include "image/resample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "support/image_fixture.h"

namespace tessaro {
namespace {

// The filter written out directly in double precision, one output pixel at a
// time, without precomputed tables.
RgbImage reference(const RgbImage& src, int dw, int dh) {
  // Maps the centre of output pixel i into source space and weighs each source pixel by its
  // distance. For 64 to 32 the scale is 2, so pixel 0 is centred at 1.0 and the kernel is
  // stretched to reach 6 pixels each way. When enlarging, `fs` stays 1 so the kernel never gets
  // narrower than its own width.
  auto axis = [](int s, int d, int i, std::vector<std::pair<int, double>>& taps) {
    taps.clear();
    double scale = double(s) / d, fs = std::max(scale, 1.0), c = (i + 0.5) * scale, sum = 0;
    for (int j = 0; j < s; ++j) {
      double w = lanczos3((j + 0.5 - c) / fs);
      if (w != 0) taps.push_back({j, w}), sum += w;
    }
    // Near an edge part of the kernel falls outside the image. Dividing by the sum of what remains
    // keeps the brightness from dropping there.
    for (auto& t : taps) t.second /= sum;
  };
  std::vector<double> tmp(size_t(src.width) * dh * 3);
  std::vector<std::pair<int, double>> taps;
  for (int y = 0; y < dh; ++y) {
    // An unchanged axis takes one tap of weight 1, so it passes through exactly, without tiny
    // weights from rounding in the sine.
    if (dh == src.height)
      taps = {{y, 1.0}};
    else
      axis(src.height, dh, y, taps);
    // The vertical pass comes first and fills `tmp` at source width by target height. It stays in
    // double, so rounding happens once, at the very end.
    for (int x = 0; x < src.width * 3; ++x) {
      double v = 0;
      for (auto [j, w] : taps) v += w * src.pixels[size_t(j) * src.width * 3 + x];
      tmp[size_t(y) * src.width * 3 + x] = v;
    }
  }
  RgbImage out(dw, dh);
  for (int x = 0; x < dw; ++x) {
    if (dw == src.width)
      taps = {{x, 1.0}};
    else
      axis(src.width, dw, x, taps);
    for (int y = 0; y < dh; ++y)
      for (int c = 0; c < 3; ++c) {
        double v = 0;
        for (auto [j, w] : taps) v += w * tmp[(size_t(y) * src.width + j) * 3 + c];
        // The kernel's negative lobes can push a value below 0 or above 255, so it is clamped
        // before the cast. Adding 0.5 and flooring rounds halves up: 2.5 becomes 3.
        out.pixels[(size_t(y) * dw + x) * 3 + c] = uint8_t(std::clamp(std::floor(v + 0.5), 0.0, 255.0));
      }
  }
  return out;
}

TEST(Resample, SameSizeIsAnExactCopy) {
  RgbImage src = testing::noise_image(37, 23, 7);
  EXPECT_EQ(resample_lanczos(src, 37, 23), src);
  EXPECT_EQ(LanczosResampler(37, 23, 37, 23).resample(src), src);
}

TEST(Resample, MatchesTheFilterWrittenOut) {
  struct Case {
    int sw, sh, dw, dh;
  };
  const Case cases[] = {
      {64, 40, 32, 20},                // the usual half size
      {50, 31, 13, 9},                 // uneven shrink
      {9, 7, 23, 16},                  // enlarge
      {40, 30, 40, 15},                // one axis unchanged
      {30, 40, 11, 40}, {5, 5, 1, 1},  // down to one pixel
      {1, 1, 4, 3},                    // up from one pixel
  };
  for (const Case& c : cases) {
    RgbImage src = testing::scene_frame(c.sw, c.sh, 3);
    RgbImage got = resample_lanczos(src, c.dw, c.dh), want = reference(src, c.dw, c.dh);
    ASSERT_EQ(got.width, c.dw);
    ASSERT_EQ(got.height, c.dh);
    int worst = 0;
    for (size_t i = 0; i < got.pixels.size(); ++i)
      worst = std::max(worst, std::abs(got.pixels[i] - want.pixels[i]));
    EXPECT_LE(worst, 1) << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh;
  }
}

TEST(Resample, FlatStaysFlatUpToTheEdges) {
  // The 255 channel shows weights that sum to too little, and 17 and 200 show an error in either
  // direction.
  RgbImage src = testing::flat_image(41, 27, 200, 17, 255);
  for (auto [w, h] : {std::pair{20, 13}, {7, 5}, {90, 61}, {41, 9}}) {
    RgbImage out = resample_lanczos(src, w, h);
    EXPECT_EQ(out, testing::flat_image(w, h, 200, 17, 255)) << w << "x" << h;
  }
}

TEST(Resample, WeightsSumToOneAndStayInsideTheImage) {
  for (auto [s, d] : {std::pair{1280, 640}, {800, 400}, {100, 33}, {10, 31}}) {
    auto axis = LanczosResampler::make_axis(s, d);
    ASSERT_FALSE(axis.identity);
    ASSERT_EQ(axis.first.size(), size_t(d));
    // The kernel reaches 3 source pixels, widened by the shrink factor: 1280 to 640 gives 6, while
    // 10 to 31 stays at 3.
    double support = 3.0 * std::max(1.0, double(s) / d);
    for (int i = 0; i < d; ++i) {
      double sum = 0, centre = (i + 0.5) * s / d;
      for (int k = 0; k < axis.taps; ++k) {
        float w = axis.weights[size_t(i) * axis.taps + k];
        sum += w;
        // Each output pixel has the same number of weight slots, so unused ones hold zero. Their
        // positions may lie outside the image and are not checked.
        if (w != 0) {
          int j = axis.first[size_t(i)] + k;
          EXPECT_GE(j, 0);
          EXPECT_LT(j, s);
          EXPECT_LT(std::fabs(j + 0.5 - centre), support + 1e-9);
        }
      }
      // The weights are floats, so their sum is only close to one.
      EXPECT_NEAR(sum, 1.0, 1e-5) << s << "->" << d << " at " << i;
    }
  }
  EXPECT_TRUE(LanczosResampler::make_axis(640, 640).identity);
}

TEST(Resample, KernelValues) {
  EXPECT_DOUBLE_EQ(lanczos3(0), 1.0);
  // The kernel is zero at every whole number except 0 and everywhere from 3 outwards. The sine of
  // a multiple of pi is not exactly 0 in floating point, hence the tolerance.
  for (double x : {1.0, 2.0, -1.0, 3.0, 3.5, -7.0}) EXPECT_NEAR(lanczos3(x), 0.0, 1e-12) << x;
  constexpr double pi = std::numbers::pi;
  EXPECT_NEAR(lanczos3(0.5), 3 * std::sin(pi / 2) * std::sin(pi / 6) / (pi * pi / 4), 1e-12);
  EXPECT_LT(lanczos3(1.5), 0.0);  // the negative lobe that keeps edges sharp
}

}  // namespace
}  // namespace tessaro
