/*
 * Resizes an RGB image in two passes, using weight tables that the constructor builds once per
 * axis through make_axis. The vertical pass turns source bytes into rows of floats in scratch_;
 * the horizontal pass combines those floats and rounds only at the end, in to_byte. Both passes
 * must check identity before using a table, because an unchanged axis has empty ones.
 */
#include "image/resample.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tessaro {

namespace {

constexpr double A = 3.0;

// The kernel has negative lobes, so a weighted sum can fall below 0 or exceed 255 beside a sharp
// edge. The negated test also turns a NaN into 0.
uint8_t to_byte(float v) {
  // Round half away from zero on the clamped value: the sums are never
  // negative after clamping.
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return uint8_t(v + 0.5f);
}

}  // namespace

double lanczos3(double x) {
  x = std::fabs(x);
  // The formula below would divide 0 by 0 at the centre, where the limit is 1.
  if (x < 1e-12) return 1.0;
  if (x >= A) return 0.0;
  double px = std::numbers::pi * x;
  // This is sinc(x) * sinc(x / 3) as one fraction: x = 1.5 gives 3 * -1 * 1 / 22.2, about -0.135.
  return A * std::sin(px) * std::sin(px / A) / (px * px);
}

LanczosResampler::Axis LanczosResampler::make_axis(int src, int dst) {
  Axis axis;
  if (src == dst) {
    axis.identity = true;
    return axis;
  }
  double scale = double(src) / double(dst);
  // Only shrinking widens the kernel. From 4 samples to 2, filter_scale is 2, support 6 and taps
  // 13; output 0 is centred at 1.0 and reads samples 0 to 3, so its other 9 weights stay zero.
  double filter_scale = std::max(scale, 1.0);
  double support = A * filter_scale;
  axis.taps = int(std::ceil(support)) * 2 + 1;
  axis.first.resize(size_t(dst));
  axis.weights.assign(size_t(dst) * size_t(axis.taps), 0.0f);
  std::vector<double> w(size_t(axis.taps));
  for (int i = 0; i < dst; ++i) {
    double centre = (i + 0.5) * scale;
    int lo = std::max(0, int(std::floor(centre - support)));
    int hi = std::min(src - 1, int(std::ceil(centre + support)));
    // The window can be one wider than `taps` only through rounding at
    // both ends; the outermost samples then have weight zero anyway.
    hi = std::min(hi, lo + axis.taps - 1);
    double sum = 0.0;
    int n = hi - lo + 1;
    for (int k = 0; k < n; ++k) {
      w[size_t(k)] = lanczos3((lo + k + 0.5 - centre) / filter_scale);
      sum += w[size_t(k)];
    }
    axis.first[size_t(i)] = lo;
    float* out = &axis.weights[size_t(i) * size_t(axis.taps)];
    for (int k = 0; k < n; ++k) out[k] = float(w[size_t(k)] / sum);
  }
  return axis;
}

LanczosResampler::LanczosResampler(int src_w, int src_h, int dst_w, int dst_h)
    : src_w_(src_w),
      src_h_(src_h),
      dst_w_(dst_w),
      dst_h_(dst_h),
      h_(make_axis(src_w, dst_w)),
      v_(make_axis(src_h, dst_h)) {}

RgbImage LanczosResampler::resample(const RgbImage& src) const {
  if (h_.identity && v_.identity) return src;
  RgbImage out(dst_w_, dst_h_);
  const size_t src_row = size_t(src_w_) * 3;

  // Vertical pass first, over whole source rows (a loop the compiler
  // vectorises), into dst_h rows of src_w floats per channel.
  scratch_.resize(src_row * size_t(dst_h_));
  if (v_.identity) {
    for (size_t i = 0; i < scratch_.size(); ++i) scratch_[i] = float(src.pixels[i]);
  } else {
    for (int y = 0; y < dst_h_; ++y) {
      float* acc = &scratch_[size_t(y) * src_row];
      std::fill(acc, acc + src_row, 0.0f);
      const float* w = &v_.weights[size_t(y) * size_t(v_.taps)];
      int first = v_.first[size_t(y)];
      for (int k = 0; k < v_.taps; ++k) {
        float wk = w[k];
        // This skip also keeps the row index inside the image: slots past the window's end hold
        // zero and may stand for rows below the last one.
        if (wk == 0.0f) continue;
        const uint8_t* row = &src.pixels[size_t(first + k) * src_row];
        for (size_t x = 0; x < src_row; ++x) acc[x] += wk * float(row[x]);
      }
    }
  }

  // Horizontal pass.
  const size_t dst_row = size_t(dst_w_) * 3;
  for (int y = 0; y < dst_h_; ++y) {
    const float* in = &scratch_[size_t(y) * src_row];
    uint8_t* o = &out.pixels[size_t(y) * dst_row];
    if (h_.identity) {
      for (size_t x = 0; x < dst_row; ++x) o[x] = to_byte(in[x]);
      continue;
    }
    for (int x = 0; x < dst_w_; ++x) {
      const float* w = &h_.weights[size_t(x) * size_t(h_.taps)];
      const float* p = in + size_t(h_.first[size_t(x)]) * 3;
      float r = 0, g = 0, b = 0;
      // Near the right edge first + taps can pass the row's end; the slots cut off here have
      // weight zero.
      int taps = std::min(h_.taps, src_w_ - h_.first[size_t(x)]);
      for (int k = 0; k < taps; ++k) {
        r += w[k] * p[3 * k];
        g += w[k] * p[3 * k + 1];
        b += w[k] * p[3 * k + 2];
      }
      o[3 * x] = to_byte(r);
      o[3 * x + 1] = to_byte(g);
      o[3 * x + 2] = to_byte(b);
    }
  }
  return out;
}

RgbImage resample_lanczos(const RgbImage& src, int w, int h) {
  if (w == src.width && h == src.height) return src;
  return LanczosResampler(src.width, src.height, w, h).resample(src);
}

}  // namespace tessaro
