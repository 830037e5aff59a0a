/*
 * Computes float vertex data for effect elements that are not particles. Each drawer's constructor
 * prepares what does not depend on time, update advances its clock, and the append calls work out
 * spin, camera facing or texture offset for that moment and add the result to the caller's arrays.
 * Decals, axis-locked quads and grids hold a pointer to their element, which must outlive them,
 * and a non-empty skip reason turns their append calls into no-ops. Values that are not finite are
 * filtered out before they reach the output, by whole triangle or whole billboard.
 */
#include "scene/gfx_geom.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tessaro {

namespace {

// A NaN in x fails the comparison and gives lo, so both a NaN width and a negative one become 0
// when lo is 0.
double at_least(double lo, double x) { return x > lo ? x : lo; }
double finite_or(double x, double def) { return std::isfinite(x) ? x : def; }

const GfxKeyframe* first_kp(const GfxElement& el) {
  return el.keyframes.empty() ? nullptr : &el.keyframes[0];
}

// The keypoint colour with its alpha times the effect alpha.
std::array<double, 4> diffuse(const GfxElement& el, double gfx_alpha) {
  const GfxKeyframe* kp = first_kp(el);
  // Without a keypoint the packed colour is -1, which has all bits set. The product with the
  // effect alpha is not clamped.
  std::array<double, 4> c = argb_to_rgba_f(kp ? kp->color : -1);
  c[3] *= gfx_alpha;
  return c;
}

double kp_scale(const GfxElement& el) {
  const GfxKeyframe* kp = first_kp(el);
  return kp ? finite_or(kp->scale, 1.0) : 1.0;
}

bool finite_n(const float* v, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

// Appends the triangles of a flat list whose three positions, coordinates
// and colours are all finite; a damaged document never yields a NaN vertex.
void append_finite_triangles(const float* pos, const float* uv, const float* col, size_t vertices,
                             TriangleArrays& out) {
  // A triangle is kept or dropped whole, taking 9, 6 and 12 floats from the three arrays, so the
  // outputs stay in step. One or two leftover vertices at the end are ignored.
  for (size_t v = 0; v + 3 <= vertices; v += 3) {
    if (!finite_n(pos + v * 3, 9) || !finite_n(uv + v * 2, 6) || !finite_n(col + v * 4, 12)) continue;
    out.positions.insert(out.positions.end(), pos + v * 3, pos + v * 3 + 9);
    out.uvs.insert(out.uvs.end(), uv + v * 2, uv + v * 2 + 6);
    out.colors.insert(out.colors.end(), col + v * 4, col + v * 4 + 12);
  }
}

}  // namespace

// ---- transforms --------------------------------------------------------------

Quaternion quat_pw_euler(double pitch, double yaw, double rot) {
  // The half-angle names do not follow the parameters: cr and sr belong to pitch, cp and sp to
  // yaw, cy and sy to rot. The products compose the turns as X first, then Y, then Z. A pitch of
  // pi/2 alone gives about (0.707, 0.707, 0, 0).
  double cr = std::cos(pitch / 2), sr = std::sin(pitch / 2);
  double cp = std::cos(yaw / 2), sp = std::sin(yaw / 2);
  double cy = std::cos(rot / 2), sy = std::sin(rot / 2);
  return Quaternion(cr * cp * cy + sr * sp * sy, sr * cp * cy - cr * sp * sy, cr * sp * cy + sr * cp * sy,
                    cr * cp * sy - sr * sp * cy);
}

Matrix quat_mat(double w, double x, double y, double z) {
  // The layout is for column vectors, with translation left at zero in the last column. An
  // all-zero quaternion gives the identity, while one that is not of unit length can distort the
  // points.
  return Matrix({{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w), 0},
                 {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w), 0},
                 {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y), 0},
                 {0, 0, 0, 1}});
}

Matrix mat_tran(const std::array<double, 3>& offset, double pitch, double yaw, double rot) {
  Quaternion q = quat_pw_euler(pitch, yaw, rot);
  Matrix m = quat_mat(q.w, q.x, q.y, q.z);
  // The offset goes in before the basis change, so it is converted together with the rotation.
  for (int r = 0; r < 3; ++r) m(r, 3) = offset[size_t(r)];
  return to_viewer_basis(m);
}

Matrix mat_keypoint(const GfxKeyframe& kp, bool scale_no_offset, bool apply_scale, double rad_extra) {
  const auto& d = kp.direction;
  Matrix m = quat_mat(d[3], d[0], d[1], d[2]);
  double roll = kp.rad_2d + rad_extra;
  // Multiplying on the right makes the roll act before the direction. A roll of pi gives the
  // quaternion (0, 0, 0, 1), which negates x and y and keeps z.
  if (roll != 0.0) m = m * quat_mat(std::cos(roll / 2), 0, 0, std::sin(roll / 2));
  for (int r = 0; r < 3; ++r) m(r, 3) = kp.position[size_t(r)];
  // A NaN scale fails this test and leaves the matrix unscaled.
  if (apply_scale && std::abs(kp.scale - 1.0) > 1e-9) {
    Matrix s;
    for (int i = 0; i < 3; ++i) s(i, i) = kp.scale;
    // With position (10, 0, 0) and scale 2, s * m moves the element to (20, 0, 0), while m * s
    // leaves it at (10, 0, 0) and enlarges only its shape.
    m = scale_no_offset ? m * s : s * m;
  }
  return m;
}

void xform_points_inplace(const Matrix& m, std::vector<float>& points, size_t first) {
  for (size_t i = first * 3; i + 3 <= points.size(); i += 3) {
    // All three coordinates are read before any is written, because the results overwrite them.
    // The matrix is taken as affine: its bottom row is not used and there is no division by w.
    double x = points[i], y = points[i + 1], z = points[i + 2];
    for (int r = 0; r < 3; ++r) {
      const double* row = m.row(r);
      points[i + size_t(r)] = float(row[0] * x + row[1] * y + row[2] * z + row[3]);
    }
  }
}

std::vector<float> xform_points(const Matrix& m, const std::vector<float>& points) {
  std::vector<float> out = points;
  xform_points_inplace(m, out);
  return out;
}

bool near_identity(const Matrix& m) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (!(std::abs(m(r, c) - (r == c ? 1.0 : 0.0)) <= 1e-6)) return false;
  return true;
}

// ---- texture coordinates ---------------------------------------------------

std::array<double, 2> gfx_tex_wh(const GfxElement& el) {
  if (el.tile_mode) return {double(el.tex_col), double(el.tex_row)};
  if (el.tex_row == 1 && el.tex_col == 1) return {1.0, 1.0};
  // A 4-column, 2-row atlas gives a frame of (0.25, 0.5).
  return {1.0 / double(el.tex_col), 1.0 / double(el.tex_row)};
}

std::array<double, 2> gfx_tex_offset(const GfxElement& el, double t) {
  if (el.tile_mode) {
    // An offset beyond float range (a damaged speed) scrolls nothing.
    double du = el.uv_speed[0] * t, dv = el.uv_speed[1] * t;
    // Each axis is judged separately, and a NaN product also fails the comparison and becomes 0.
    return {std::abs(du) < 1e30 ? du : 0.0, std::abs(dv) < 1e30 ? dv : 0.0};
  }
  // This also keeps a zero interval out of the division below.
  if (el.tex_interval <= 0 || (el.tex_row == 1 && el.tex_col == 1)) return {0.0, 0.0};
  std::array<double, 2> wh = gfx_tex_wh(el);
  double cols = double(el.tex_col);
  double frames = double(el.tex_row) * cols;
  // t is in seconds and the interval in milliseconds. With 4 columns, 2 rows and an interval of
  // 100, t = 0.55 gives frame 5, which is column 1 of row 1, so the offset is (0.25, 0.5).
  double n = std::floor(t * 1000.0 / double(el.tex_interval));
  if (!std::isfinite(n)) return {0.0, 0.0};
  n = std::fmod(n, frames);
  // fmod keeps the sign of its first operand, so a negative time needs this to wrap: frame -1 of 8
  // becomes 7.
  if (n < 0) n += frames;
  return {wh[0] * std::fmod(n, cols), wh[1] * std::floor(n / cols)};
}

std::array<float, 8> decal_uv4(const GfxElement& el, bool world) {
  std::array<double, 2> wh = gfx_tex_wh(el);
  double W = wh[0], H = wh[1];
  std::array<double, 4> u, v;
  // The local corners run upper left, upper right, lower left, lower right, so u differs within
  // the pairs 0-1 and 2-3, and v within 0-2 and 1-3. Each reverse flag swaps exactly the pairs
  // that differ in its coordinate: with W = 0.25, u becomes 0.25, 0, 0.25, 0.
  if (!world) {
    u = {0, W, 0, W};
    v = {0, 0, H, H};
    if (el.u_reverse) std::swap(u[0], u[1]), std::swap(u[2], u[3]);
    if (el.v_reverse) std::swap(v[0], v[2]), std::swap(v[1], v[3]);
  } else {
    // This order matches the corners built by CylBillDraw: v falls from H to 0 along the axis and
    // u grows across it. The pairs to swap for a reversal therefore differ from the local layout.
    u = {0, 0, W, W};
    v = {H, 0, H, 0};
    if (el.u_reverse) std::swap(u[0], u[2]), std::swap(u[1], u[3]);
    if (el.v_reverse) std::swap(v[0], v[1]), std::swap(v[2], v[3]);
  }
  std::array<float, 8> out{};
  for (size_t i = 0; i < 4; ++i) {
    double a = u[i], b = v[i];
    // The exchange comes after the reversals, so the reverse flags refer to the axes before they
    // trade places.
    if (el.uv_exchange) std::swap(a, b);
    out[i * 2] = float(a);
    out[i * 2 + 1] = float(b);
  }
  return out;
}

std::array<double, 4> decal_sizes(const GfxElement& el, double kp_scale) {
  double w = at_least(0.0, el.width), h = at_least(0.0, el.height);
  // org_pt is the anchor as a fraction of the size. A width of 2 with 0.25 gives arms of 0.5 and
  // 1.5, and scale 2 makes them 1 and 3. Scaling the arms rather than the corners keeps the anchor
  // in place.
  double w1 = el.org_pt[0] * w, w2 = w - w1;
  double h1 = el.org_pt[1] * h, h2 = h - h1;
  if (!el.no_width_scale) w1 *= kp_scale, w2 *= kp_scale;
  if (!el.no_height_scale) h1 *= kp_scale, h2 *= kp_scale;
  return {w1, w2, h1, h2};
}

void append_uvs_at(const GfxElement& el, double t, const float* base, size_t count, std::vector<float>& out) {
  std::array<double, 2> off = gfx_tex_offset(el, t);
  if (el.uv_exchange) std::swap(off[0], off[1]);
  // base must not point into out, since push_back may reallocate it during the loop.
  for (size_t i = 0; i < count; ++i) {
    out.push_back(float(double(base[i * 2]) + off[0]));
    out.push_back(float(double(base[i * 2 + 1]) + off[1]));
  }
}

void TriangleArrays::clear() {
  // Clearing a vector keeps its capacity, so arrays refilled each frame can reuse their memory.
  positions.clear();
  uvs.clear();
  colors.clear();
}

// ---- BillboardDraw ---------------------------------------------------------

BillboardDraw::BillboardDraw(const GfxElement& el, double gfx_scale, double gfx_alpha)
    : rot_vel_(finite_or(el.rot_vel, 0.0)), rot_acc_(finite_or(el.rot_acc, 0.0)) {
  const GfxKeyframe* kp = first_kp(el);
  std::array<double, 3> c = kp ? kp->position : std::array<double, 3>{};
  centre_ = {float(c[0]), float(c[1]), float(c[2])};
  std::array<double, 4> d = diffuse(el, gfx_alpha);
  color_ = {float(d[0]), float(d[1]), float(d[2]), float(d[3])};
  double ks = kp_scale(el);
  double sw = el.no_width_scale ? 1.0 : ks, sh = el.no_height_scale ? 1.0 : ks;
  // The effect scale enlarges only the quad here; the centre stays in element space.
  size_[0] = float(at_least(0.0, el.width * sw * gfx_scale));
  size_[1] = float(at_least(0.0, el.height * sh * gfx_scale));
}

// Constant acceleration: velocity 2 and acceleration 1 give 4 + 2 = 6 at t = 2. The angle is not
// wrapped to one turn.
double BillboardDraw::rot() const { return rot_vel_ * t_ + 0.5 * rot_acc_ * t_ * t_; }

void BillboardDraw::append_snapshot(std::vector<float>& positions, std::vector<float>& colors,
                                    std::vector<float>& sizes, std::vector<float>& rotations) const {
  float r = float(rot());
  float w = std::max(size_[0], 0.0001f), h = std::max(size_[1], 0.0001f);
  // Everything is checked before the first insert, so the four arrays grow by one entry together
  // or not at all.
  if (!finite_n(centre_.data(), 3) || !finite_n(color_.data(), 4) || !std::isfinite(w) || !std::isfinite(h) ||
      !std::isfinite(r))
    return;
  positions.insert(positions.end(), centre_.begin(), centre_.end());
  colors.insert(colors.end(), color_.begin(), color_.end());
  sizes.push_back(w);
  sizes.push_back(h);
  rotations.push_back(r);
}

// ---- DecalMeshDraw ---------------------------------------------------------

DecalMeshDraw::DecalMeshDraw(const GfxElement& el, double gfx_alpha) : el_(&el) {
  std::array<double, 4> col = diffuse(el, gfx_alpha);
  // The negated comparison also skips a NaN alpha.
  if (!(col[3] >= MIN_DRAW_ALPHA)) {
    skip_ = "alpha < 5/255";
    return;
  }
  if (const GfxKeyframe* kp = first_kp(el)) kp_ = *kp;
  double ks = kp_scale(el);
  std::vector<std::array<double, 3>> corners;
  // This branch makes two quads crossing on the Y axis, one in the XY plane and one in the YZ
  // plane. Both are centred on the keypoint and always scaled, so neither the anchor nor the
  // no-scale flags apply. A width of 4 and height of 2 at scale 1 give fw = 2 and fh = 1.
  if (el.elem_id == 102) {
    double fw = ks * 0.5 * at_least(0.0, el.width), fh = ks * 0.5 * at_least(0.0, el.height);
    corners = {{-fw, fh, 0}, {fw, fh, 0},  {-fw, -fh, 0}, {fw, -fh, 0},
               {0, fh, fw},  {0, fh, -fw}, {0, -fh, fw},  {0, -fh, -fw}};
  } else {
    std::array<double, 4> s = decal_sizes(el, ks);
    corners = {{-s[0], s[3], 0}, {s[1], s[3], 0}, {-s[0], -s[2], 0}, {s[1], -s[2], 0}};
  }
  std::array<float, 8> uv4 = decal_uv4(el, false);
  // Corners are expanded into six separate vertices per quad, with no index array. Both crossed
  // quads use the same four texture corners.
  for (size_t q = 0; q < corners.size() / 4; ++q)
    for (int i : QUAD_IDX) {
      const std::array<double, 3>& p = corners[q * 4 + size_t(i)];
      local_.insert(local_.end(), {float(p[0]), float(p[1]), float(p[2])});
      uvs_.insert(uvs_.end(), {uv4[size_t(i) * 2], uv4[size_t(i) * 2 + 1]});
      colors_.insert(colors_.end(), {float(col[0]), float(col[1]), float(col[2]), float(col[3])});
    }
  spins_ = el.rot_vel != 0.0 || el.rot_acc != 0.0;
  // Scaling is turned off in the matrix because the corners already include the keypoint scale;
  // leaving it on would apply it twice and also move the position.
  placed_ = kp_ ? xform_points(mat_keypoint(*kp_, false, false, 0.0), local_) : local_;
}

void DecalMeshDraw::append_snapshot(TriangleArrays& out) const {
  if (!skip_.empty()) return;
  size_t n = local_.size() / 3;
  // The coordinates of every vertex at this t, then the triangles that are finite.
  float pos[12 * 3], uv[12 * 2];
  const std::vector<float>* src = &placed_;
  std::copy(src->begin(), src->end(), pos);
  // A spinning decal is rebuilt from local_, not from placed_, because mat_keypoint already
  // includes the position and the fixed roll. Starting from placed_ would apply both a second
  // time.
  if (spins_ && kp_) {
    double spin = el_->rot_vel * t_ + 0.5 * el_->rot_acc * t_ * t_;
    Matrix m = mat_keypoint(*kp_, false, false, spin);
    for (size_t i = 0; i < n; ++i) {
      double x = local_[i * 3], y = local_[i * 3 + 1], z = local_[i * 3 + 2];
      for (int r = 0; r < 3; ++r)
        pos[i * 3 + size_t(r)] = float(m(r, 0) * x + m(r, 1) * y + m(r, 2) * z + m(r, 3));
    }
  }
  std::array<double, 2> off = gfx_tex_offset(*el_, t_);
  // decal_uv4 has already exchanged the stored coordinates, so the offset must be exchanged too or
  // it would move along the wrong axis.
  if (el_->uv_exchange) std::swap(off[0], off[1]);
  for (size_t i = 0; i < n; ++i) {
    uv[i * 2] = float(double(uvs_[i * 2]) + off[0]);
    uv[i * 2 + 1] = float(double(uvs_[i * 2 + 1]) + off[1]);
  }
  append_finite_triangles(pos, uv, colors_.data(), n, out);
}

TriangleArrays DecalMeshDraw::snapshot() const {
  TriangleArrays m;
  append_snapshot(m);
  return m;
}

// ---- CylBillDraw -----------------------------------------------------------

CylBillDraw::CylBillDraw(const GfxElement& el, double gfx_scale, double gfx_alpha) : el_(&el) {
  std::array<double, 4> col = diffuse(el, gfx_alpha);
  if (!(col[3] >= MIN_DRAW_ALPHA)) {
    skip_ = "alpha < 5/255";
    return;
  }
  color_ = {float(col[0]), float(col[1]), float(col[2]), float(col[3])};
  sizes_ = decal_sizes(el, kp_scale(el));
  // The model matrix later moves only the centre and turns the axis, whose length is normalised
  // away. The effect scale therefore has to be put into the arms here.
  for (double& s : sizes_) s *= gfx_scale;
  if (const GfxKeyframe* kp = first_kp(el)) {
    centre_ = kp->position;
    const auto& d = kp->direction;
    Matrix r = quat_mat(d[3], d[0], d[1], d[2]);
    // The third column of the rotation is where local +Z ends up. The keypoint's roll is left out,
    // since it would turn about this same axis.
    axis_ = {r(0, 2), r(1, 2), r(2, 2)};
  }
  std::array<float, 8> uv4 = decal_uv4(el, true);
  for (size_t k = 0; k < 6; ++k) {
    uvs_[k * 2] = uv4[size_t(QUAD_IDX[k]) * 2];
    uvs_[k * 2 + 1] = uv4[size_t(QUAD_IDX[k]) * 2 + 1];
  }
}

bool CylBillDraw::append_snapshot_world(const Matrix& m, const std::array<double, 3>& cam_pos,
                                        TriangleArrays& out) const {
  if (!skip_.empty()) return false;
  double c[3], a[3];
  for (int r = 0; r < 3; ++r) {
    // The centre is a point and takes the translation; the axis is a direction and does not.
    c[r] = m(r, 0) * centre_[0] + m(r, 1) * centre_[1] + m(r, 2) * centre_[2] + m(r, 3);
    a[r] = m(r, 0) * axis_[0] + m(r, 1) * axis_[1] + m(r, 2) * axis_[2];
  }
  double al = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
  // A collapsed or non-finite axis must be rejected before the division that follows.
  if (!(al >= 1e-12) || !std::isfinite(al)) return false;
  for (double& x : a) x /= al;
  double view[3] = {c[0] - cam_pos[0], c[1] - cam_pos[1], c[2] - cam_pos[2]};
  // The cross product of view and axis is perpendicular to both, which turns the quad towards the
  // camera as far as its fixed axis allows. With the centre at the origin, axis (0, 0, 1) and
  // camera (0, -5, 0), view is (0, 5, 0) and up becomes (1, 0, 0). The length nears zero when the
  // camera lies on the axis.
  double up[3] = {view[1] * a[2] - view[2] * a[1], view[2] * a[0] - view[0] * a[2],
                  view[0] * a[1] - view[1] * a[0]};
  double ul = std::sqrt(up[0] * up[0] + up[1] * up[1] + up[2] * up[2]);
  if (!(ul >= 1e-9) || !std::isfinite(ul)) return false;
  for (double& x : up) x /= ul;
  const double w1 = sizes_[0], w2 = sizes_[1], h1 = sizes_[2], h2 = sizes_[3];
  float corner[4][3];
  for (int k = 0; k < 3; ++k) {
    // Height arms run along the axis and width arms along up, in the corner order that the world
    // layout of decal_uv4 expects.
    corner[0][k] = float(c[k] - a[k] * h1 + up[k] * w2);
    corner[1][k] = float(c[k] + a[k] * h2 + up[k] * w2);
    corner[2][k] = float(c[k] - a[k] * h1 - up[k] * w1);
    corner[3][k] = float(c[k] + a[k] * h2 - up[k] * w1);
  }
  float pos[18], uv[12], col[24];
  for (size_t k = 0; k < 6; ++k) {
    std::copy(corner[QUAD_IDX[k]], corner[QUAD_IDX[k]] + 3, pos + k * 3);
    std::copy(color_.begin(), color_.end(), col + k * 4);
  }
  std::array<double, 2> off = gfx_tex_offset(*el_, t_);
  if (el_->uv_exchange) std::swap(off[0], off[1]);
  for (size_t k = 0; k < 6; ++k) {
    uv[k * 2] = float(double(uvs_[k * 2]) + off[0]);
    uv[k * 2 + 1] = float(double(uvs_[k * 2 + 1]) + off[1]);
  }
  size_t before = out.positions.size();
  append_finite_triangles(pos, uv, col, 6, out);
  // The sizes are compared because the finite filter may have dropped both triangles; one
  // surviving triangle still counts as drawn.
  return out.positions.size() > before;
}

std::optional<TriangleArrays> CylBillDraw::snapshot_world(const Matrix& m,
                                                      const std::array<double, 3>& cam_pos) const {
  TriangleArrays out;
  if (!append_snapshot_world(m, cam_pos, out)) return std::nullopt;
  return out;
}

// ---- GridDecalDraw ---------------------------------------------------------

GridDecalDraw::GridDecalDraw(const GfxElement& el, double gfx_alpha) : el_(&el) {
  std::array<double, 4> col = diffuse(el, gfx_alpha);
  const int64_t w = el.grid_w, h = el.grid_h;
  if (el.rot_from_view) {
    skip_ = "RotFromView";
  } else if (el.match_grnd) {
    skip_ = "MatchGrnd";
  } else if (!el.grid_pos || !el.grid_col || w < 2 || h < 2 ||
             el.grid_pos->size() != size_t(w) * size_t(h) * 3) {
    skip_ = "битая сетка";
  } else if (!(col[3] >= MIN_DRAW_ALPHA)) {
    skip_ = "alpha < 5/255";
  }
  if (!skip_.empty()) return;

  const GfxKeyframe* kp = first_kp(el);
  // When the scale applies, it also moves the keypoint's position, since scale_no_offset is false.
  Matrix k = kp ? mat_keypoint(*kp, false, el.aff_by_scl != 0) : Matrix::identity();
  std::vector<float> pos = xform_points(k, *el.grid_pos);
  const std::vector<float>& gc = *el.grid_col;
  size_t nv = size_t(w) * size_t(h);
  std::vector<float> vcol(nv * 4), vuv(nv * 2);
  // Each grid point's own colour is multiplied by the element's colour and alpha, channel by
  // channel.
  for (size_t i = 0; i < nv; ++i)
    for (size_t c = 0; c < 4; ++c) vcol[i * 4 + c] = float(double(gc[i * 4 + c]) * col[c]);
  std::array<double, 2> wh = gfx_tex_wh(el);
  // A reversal swaps the ends of the range, and the interpolation below then runs backwards.
  double ua = 0, ub = wh[0], va = 0, vb = wh[1];
  if (el.u_reverse) std::swap(ua, ub);
  if (el.v_reverse) std::swap(va, vb);
  for (int64_t i = 0; i < h; ++i)
    for (int64_t j = 0; j < w; ++j) {
      // One frame is stretched over the whole grid, with both edges included. For w = 3 and a
      // frame width of 0.25, u is 0, 0.125, 0.25, or the reverse order with u_reverse.
      double u = ua + double(j) * (ub - ua) / double(w - 1);
      double v = va + double(i) * (vb - va) / double(h - 1);
      if (el.uv_exchange) std::swap(u, v);
      size_t idx = size_t(i * w + j);
      vuv[idx * 2] = float(u);
      vuv[idx * 2 + 1] = float(v);
    }
  // Each cell has two triangles, or six vertices, hence 18, 12 and 24 floats. A 3 x 3 grid has 4
  // cells and 24 vertices.
  size_t cells = size_t(w - 1) * size_t(h - 1);
  std::vector<float> tp, tu, tc;
  tp.reserve(cells * 18);
  tu.reserve(cells * 12);
  tc.reserve(cells * 24);
  for (int64_t i = 0; i + 1 < h; ++i)
    for (int64_t j = 0; j + 1 < w; ++j) {
      // i2 is the right-hand neighbour, i3 the point one row on and i4 the one diagonally across.
      // For w = 3 the first cell is 0, 1, 3, 4, split along the edge from 1 to 3 in the same
      // winding as QUAD_IDX.
      size_t i1 = size_t(i * w + j), i2 = i1 + 1, i3 = i1 + size_t(w), i4 = i3 + 1;
      for (size_t v : {i1, i2, i3, i2, i4, i3}) {
        tp.insert(tp.end(), &pos[v * 3], &pos[v * 3] + 3);
        tu.insert(tu.end(), &vuv[v * 2], &vuv[v * 2] + 2);
        tc.insert(tc.end(), &vcol[v * 4], &vcol[v * 4] + 4);
      }
    }
  // Filtering once here means damaged grid points cost only the triangles that touch them, and
  // mesh_ may end up empty.
  append_finite_triangles(tp.data(), tu.data(), tc.data(), tp.size() / 3, mesh_);
}

void GridDecalDraw::append_snapshot(TriangleArrays& out) const {
  if (!skip_.empty()) return;
  // Only the texture coordinates depend on time, so positions and colours are copied unchanged
  // from the mesh built in the constructor.
  size_t n = mesh_.vertex_count();
  out.positions.insert(out.positions.end(), mesh_.positions.begin(), mesh_.positions.end());
  out.colors.insert(out.colors.end(), mesh_.colors.begin(), mesh_.colors.end());
  append_uvs_at(*el_, t_, mesh_.uvs.data(), n, out.uvs);
}

TriangleArrays GridDecalDraw::snapshot() const {
  TriangleArrays m;
  append_snapshot(m);
  return m;
}

}  // namespace tessaro
