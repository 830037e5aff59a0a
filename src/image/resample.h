// Lanczos resampling (a = 3) of RGB images.
//
// Separable: a vertical pass, then a horizontal one. Each output sample is
// the weighted sum of the source samples whose centres lie within 3 source
// pixels of its own centre (3 output pixels' worth when shrinking, so the
// filter also removes what the smaller image cannot hold). Near an edge the
// taps that would fall outside the image are dropped and the rest are
// normalised to sum to 1, so a flat image stays flat up to its border.
// An axis whose size does not change is copied exactly.
#pragma once

#include <vector>

#include "image/image.h"

namespace tessaro {

class LanczosResampler {
 public:
  // Sizes at least 1. The weights for both axes are computed here once.
  LanczosResampler(int src_w, int src_h, int dst_w, int dst_h);

  int src_width() const { return src_w_; }
  int src_height() const { return src_h_; }
  int dst_width() const { return dst_w_; }
  int dst_height() const { return dst_h_; }

  // `src` must be src_width x src_height. Uses a scratch buffer of the
  // object, so one resampler serves one thread at a time.
  RgbImage resample(const RgbImage& src) const;

  // The weights of one axis: output sample i reads source samples
  // first[i] .. first[i] + taps - 1 with weights[i * taps + k] (zero where
  // the window is shorter than `taps`). Exposed for tests.
  struct Axis {
    bool identity = false;
    int taps = 0;
    std::vector<int> first;
    std::vector<float> weights;
  };
  static Axis make_axis(int src, int dst);

 private:
  int src_w_, src_h_, dst_w_, dst_h_;
  Axis h_, v_;
  mutable std::vector<float> scratch_;
};

// One-off form: `src` resampled to w x h.
RgbImage resample_lanczos(const RgbImage& src, int w, int h);

// The Lanczos kernel with a = 3.
double lanczos3(double x);

}  // namespace tessaro
