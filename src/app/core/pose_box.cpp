// The posed model's box and the palette data (see pose_box.h).
#include "app/core/pose_box.h"

#include <algorithm>
#include <cmath>

#include "scene/model.h"

namespace tessaro {

// Measures the space a posed model occupies and packs its palette for the shader. measure_pose
// steps the animator through a few sample frames, calls pose_aabb on the palette of each and
// merges the results with unite. Boxes start inverted, with infinite bounds, so the first point or
// united box replaces them without a special case. A box that took in no vertices therefore fails
// finite(), which lets a caller tell it from a real one.
bool PoseBox::finite() const {
  for (int k = 0; k < 3; ++k)
    if (!std::isfinite(lo[size_t(k)]) || !std::isfinite(hi[size_t(k)])) return false;
  return true;
}

void PoseBox::unite(const PoseBox& o) {
  for (size_t k = 0; k < 3; ++k) {
    lo[k] = std::min(lo[k], o.lo[k]);
    hi[k] = std::max(hi[k], o.hi[k]);
  }
}

namespace {

using Mat4d = std::array<double, 16>;  // row-major, column vectors

void extend(PoseBox& box, const Mat4d& m, const float* p) {
  const double x = p[0], y = p[1], z = p[2];
  for (size_t r = 0; r < 3; ++r) {
    // Only the top three rows are used: the matrix is taken as affine, with its translation in the
    // fourth column.
    const double v = m[4 * r] * x + m[4 * r + 1] * y + m[4 * r + 2] * z + m[4 * r + 3];
    box.lo[r] = std::min(box.lo[r], v);
    box.hi[r] = std::max(box.hi[r], v);
  }
}

}  // namespace

PoseBox pose_aabb(const Model& model, const std::vector<Mat4f>& pal) {
  PoseBox box;
  // Besides giving the empty box, this return keeps the index clamp below valid, since an empty
  // palette would make last -1.
  if (pal.empty()) return box;
  std::vector<Mat4d> pd(pal.size());
  for (size_t i = 0; i < pal.size(); ++i)
    for (size_t k = 0; k < 16; ++k) pd[i][k] = double(pal[i][k]);
  const int64_t last = int64_t(pd.size()) - 1;
  auto clamp_index = [last](int64_t i) { return size_t(std::clamp<int64_t>(i, 0, last)); };

  for (const MeshData& md : model.meshes) {
    const size_t nv = md.vertex_count();
    if (nv == 0) continue;
    // Both arrays must hold four entries per vertex before the loop below indexes them; a skin
    // mesh with short arrays falls back to its rigid bone.
    const bool blended = md.mesh_type == 0 && !md.bone_indices.empty() && md.bone_indices.size() >= nv * 4 &&
                         md.bone_weights.size() >= nv * 4;
    if (!blended) {
      const Mat4d& m = pd[clamp_index(md.rigid_bone >= 0 ? md.rigid_bone : 0)];
      for (size_t v = 0; v < nv; ++v) extend(box, m, &md.positions[v * 3]);
      continue;
    }
    for (size_t v = 0; v < nv; ++v) {
      // Weights as stored, not renormalised: the shader blends the same way.
      Mat4d s{};
      for (size_t k = 0; k < 4; ++k) {
        const double w = md.bone_weights[v * 4 + k];
        const Mat4d& m = pd[clamp_index(md.bone_indices[v * 4 + k])];
        // Blending the matrices first and transforming once gives the same point as blending four
        // transformed points.
        for (size_t e = 0; e < 16; ++e) s[e] += w * m[e];
      }
      extend(box, s, &md.positions[v * 3]);
    }
  }
  return box;
}

std::vector<int64_t> frames_to_measure(int64_t n) {
  std::vector<int64_t> frames{0, n / 2, std::max<int64_t>(0, n - 1)};
  std::sort(frames.begin(), frames.end());
  // std::unique drops only neighbouring duplicates, hence the sort before it. For n = 10 the
  // frames are 0, 5, 9; for n = 1 or 0 only frame 0 remains.
  frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
  return frames;
}

PoseBox measure_pose(const Model& model, Animator& anim) {
  const Clip* clip = anim.clip();
  if (!clip) return pose_aabb(model, anim.palette());
  const double before = anim.frame();
  PoseBox box;
  for (int64_t f : frames_to_measure(clip->nframes)) {
    anim.set_frame(double(f));
    box.unite(pose_aabb(model, anim.palette()));
  }
  // The loop moved the caller's animator, so its frame is put back before returning.
  anim.set_frame(before);
  return box;
}

std::vector<float> palette_upload_data(const Animator& anim, int len) {
  if (len <= 0) return {};
  std::vector<float> out(size_t(len) * 16, 0.0f);
  const std::vector<Mat4f>& pal = anim.palette();
  const size_t used = std::min(pal.size(), size_t(len));
  for (size_t i = 0; i < size_t(len); ++i) {
    float* dst = &out[i * 16];
    if (i < used) {
      to_column_major(pal[i], dst);
    } else {
      // Elements 0, 5, 10 and 15 are the diagonal; the rest are already zero, which completes the
      // identity.
      dst[0] = dst[5] = dst[10] = dst[15] = 1.0f;
    }
  }
  return out;
}

}  // namespace tessaro
