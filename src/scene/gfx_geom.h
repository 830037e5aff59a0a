// Effect element geometry: the transforms that place an element in its
// effect, texture coordinates, and the drawers of the elements that are not
// particles (camera-facing quads, decals, axis-locked quads, vertex grids).
//
// Sections: transforms, texture coordinates, TriangleArrays, drawers
// (BillboardDraw, DecalMeshDraw, CylBillDraw, GridDecalDraw).
//
// Element space is the raw coordinate system of the effect document; the
// effect's model matrix (effect group) maps it to world space and ends with
// the viewer basis change. Keypoint transforms are built in element space;
// mat_tran is already conjugated into the viewer basis. Every drawer uses the
// element's first keypoint only; without one the position is the origin, the
// colour opaque white, the scale 1 and the rotation none. Times are seconds.
// Every drawer's output arrays are float32.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/gfx.h"
#include "formats/pw_math.h"

namespace tessaro {

// ---- transforms --------------------------------------------------------------

// The engine's Euler angles as rotations about X (pitch), Y (yaw), Z (rot),
// as a quaternion (w, x, y, z).
Quaternion quat_pw_euler(double pitch, double yaw, double rot);
// The 4 x 4 rotation of a quaternion, not normalised first.
Matrix quat_mat(double w, double x, double y, double z);
// The binding transform of an effect: rotation and offset, in the viewer's
// basis (P * M * P^-1).
Matrix mat_tran(const std::array<double, 3>& offset, double pitch, double yaw, double rot);
// A keypoint's transform in element space: its direction quaternion after a
// roll of rad_2d + rad_extra about local +Z, translated to its position;
// with `apply_scale` and a scale other than 1, scaled as S * M, or M * S
// (position unscaled) with `scale_no_offset`.
Matrix mat_keypoint(const GfxKeyframe& kp, bool scale_no_offset = false, bool apply_scale = true,
                    double rad_extra = 0.0);
// Points (n x 3) through M, as float32.
std::vector<float> xform_points(const Matrix& m, const std::vector<float>& points);
// The same in place, for points[first * 3 ...] to the end.
void xform_points_inplace(const Matrix& m, std::vector<float>& points, size_t first = 0);
// Every entry within 1e-6 of the identity.
bool near_identity(const Matrix& m);

// ---- texture coordinates ---------------------------------------------------

// Size of one atlas frame, (1, 1) for a 1 x 1 atlas; with tile_mode the
// repeat counts (tex_col, tex_row).
std::array<double, 2> gfx_tex_wh(const GfxElement& el);
// Texture offset at time t: scrolling with tile_mode, else the atlas frame
// (along a row, then down, repeating), else (0, 0).
std::array<double, 2> gfx_tex_offset(const GfxElement& el, double t);
// Base (u, v) of a decal's four corners, for the local or the world layout,
// with the reverse and exchange flags applied.
std::array<float, 8> decal_uv4(const GfxElement& el, bool world);
// A decal's arms from its anchor (w1 left, w2 right, h1 down, h2 up), the
// keypoint scale applied unless the element's no-scale flags say otherwise.
std::array<double, 4> decal_sizes(const GfxElement& el, double kp_scale);

// The quad corner order: (0, 1, 2), (1, 3, 2).
inline constexpr std::array<int, 6> QUAD_IDX = {0, 1, 2, 1, 3, 2};

// The alpha below which decals and grids are not drawn.
inline constexpr double MIN_DRAW_ALPHA = 5.0 / 255.0;

// ---- TriangleArrays ---------------------------------------------------------------

// A triangle list: M x 3 positions, M x 2 texture coordinates, M x 4 RGBA.
struct TriangleArrays {
  std::vector<float> positions;
  std::vector<float> uvs;
  std::vector<float> colors;
  size_t vertex_count() const { return positions.size() / 3; }
  void clear();
};

// ---- drawers ---------------------------------------------------------------

// DECAL_2D: one camera-facing quad on the keypoint, expanded by the particle
// renderer.
class BillboardDraw {
 public:
  explicit BillboardDraw(const GfxElement& el, double gfx_scale = 1.0, double gfx_alpha = 1.0);
  void update(double dt) { t_ += dt; }
  double rot() const;
  // One entry: centre (3), colour (4), full width and height (2, each at
  // least 0.0001), rotation (1). Appended to the arrays.
  void append_snapshot(std::vector<float>& positions, std::vector<float>& colors, std::vector<float>& sizes,
                       std::vector<float>& rotations) const;
  double t() const { return t_; }

 private:
  double rot_vel_, rot_acc_;
  std::array<float, 3> centre_;
  std::array<float, 4> color_;
  std::array<float, 2> size_;
  double t_ = 0.0;
};

// DECAL_3D without RotFromView (one quad) and DECAL_BILLBOARD (two crossed
// quads): a triangle list in element space, turned by the keypoint.
class DecalMeshDraw {
 public:
  explicit DecalMeshDraw(const GfxElement& el, double gfx_alpha = 1.0);
  const std::string& skip() const { return skip_; }
  void update(double dt) { t_ += dt; }
  // 6 or 12 vertices appended.
  void append_snapshot(TriangleArrays& out) const;
  TriangleArrays snapshot() const;

 private:
  const GfxElement* el_;
  std::string skip_;
  std::optional<GfxKeyframe> kp_;
  bool spins_ = false;
  std::vector<float> local_;   // untransformed vertices
  std::vector<float> placed_;  // at t = 0, for a decal that does not spin
  std::vector<float> uvs_;
  std::vector<float> colors_;
  double t_ = 0.0;
};

// DECAL_3D with RotFromView: a quad along the keypoint's axis that turns
// about it towards the camera, built in world space each frame.
class CylBillDraw {
 public:
  CylBillDraw(const GfxElement& el, double gfx_scale = 1.0, double gfx_alpha = 1.0);
  const std::string& skip() const { return skip_; }
  void update(double dt) { t_ += dt; }
  // Six world-space vertices appended; false (nothing appended) when the
  // axis degenerates or the camera lies on it this frame. `model` maps
  // element space to world space; `cam_pos` is in world space.
  bool append_snapshot_world(const Matrix& model, const std::array<double, 3>& cam_pos,
                             TriangleArrays& out) const;
  std::optional<TriangleArrays> snapshot_world(const Matrix& model, const std::array<double, 3>& cam_pos) const;

 private:
  const GfxElement* el_;
  std::string skip_;
  std::array<double, 4> sizes_{};  // w1, w2, h1, h2
  std::array<double, 3> centre_{};
  std::array<double, 3> axis_{0, 0, 1};
  std::array<float, 12> uvs_{};  // QUAD_IDX order
  std::array<float, 4> color_{};
  double t_ = 0.0;
};

// GRID_DECAL_3D and GRID_DECAL_2D: the authored vertex grid, built once.
class GridDecalDraw {
 public:
  explicit GridDecalDraw(const GfxElement& el, double gfx_alpha = 1.0);
  const std::string& skip() const { return skip_; }
  void update(double dt) { t_ += dt; }
  // 6 x (w - 1) x (h - 1) vertices appended.
  void append_snapshot(TriangleArrays& out) const;
  TriangleArrays snapshot() const;

 private:
  const GfxElement* el_;
  std::string skip_;
  TriangleArrays mesh_;  // base texture coordinates
  double t_ = 0.0;
};

// Appends base texture coordinates plus the element's offset at t (the
// offset's components exchanged with uv_exchange, so it follows the axes).
void append_uvs_at(const GfxElement& el, double t, const float* base, size_t count, std::vector<float>& out);

}  // namespace tessaro
