// The box of a posed model, which camera fits frame, and the skinning
// palette as the shader's uniform data.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "scene/animator.h"

namespace tessaro {

struct Model;

// Axis-aligned box in the viewer basis (model space, Z up). Empty boxes have
// lo = +inf, hi = -inf.
struct PoseBox {
  std::array<double, 3> lo{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::infinity()};
  std::array<double, 3> hi{-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()};

  bool finite() const;
  void unite(const PoseBox& o);
};

// Box of every mesh of `model` under `pal`: skin meshes with bone data blend
// their four influences (indices clamped to the palette, weights as stored),
// other meshes follow their rigid bone (0 when negative, at most the last
// palette entry). An empty palette gives an empty box.
PoseBox pose_aabb(const Model& model, const std::vector<Mat4f>& pal);
// The frames a camera fit measures for a clip of `n` frames: 0, n div 2 and
// n - 1, each once, ascending.
std::vector<int64_t> frames_to_measure(int64_t n);
// The box of the animator's pose at those frames (its rest palette without a
// clip); the animator's frame is restored afterwards.
PoseBox measure_pose(const Model& model, Animator& anim);

// `len` matrices as GLSL mat4 data (16 float32 column-major each): the
// animator's palette in the first min(bones, len), the identity after.
std::vector<float> palette_upload_data(const Animator& anim, int len);

}  // namespace tessaro
