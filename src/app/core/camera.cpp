// Scene basis and the orbit camera (see camera.h).
#include "app/core/camera.h"

#include <algorithm>
#include <cmath>

namespace tessaro {

namespace {
constexpr double PI = 3.14159265358979323846;
double rad(double deg) { return deg * PI / 180.0; }
Vector cross(const Vector& a, const Vector& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vector normalized(const Vector& v) {
  double l = v.length();
  return l > 0 ? v * (1.0 / l) : v;
}
}  // namespace

const Matrix& ZUP_TO_YUP() {
  static const Matrix m{{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {0, 0, 0, 1}};
  return m;
}

Matrix rot_z(double a) {
  const double c = std::cos(a), s = std::sin(a);
  return Matrix{{c, -s, 0, 0}, {s, c, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
}

Matrix spin_model_matrix(double spin, const Vector& center) {
  // T(c) * rot_z * T(-c): the height of the centre cancels, only its
  // horizontal place matters.
  const Vector axis(center[0], center[1], 0);
  return ZUP_TO_YUP() * Matrix::Translation(axis) * rot_z(spin) * Matrix::Translation(axis * -1.0);
}

Vector zup_to_yup_point(const Vector& p) { return ZUP_TO_YUP() * p; }

Vector OrbitCamera::eye() const {
  const double ax = rad(angle_x), ay = rad(angle_y);
  return target + Vector(std::cos(ax) * std::sin(ay), std::cos(ay), std::sin(ax) * std::sin(ay)) * radius;
}

Matrix OrbitCamera::view_matrix() const {
  const Vector e = eye();
  const Vector f = normalized(target - e);
  Vector s = cross(f, Vector(0, 1, 0));
  // Straight above or below the target +Y is no usable up direction; the
  // eye's own horizontal direction takes its place.
  if (s.length() < 1e-9) {
    const double ax = rad(angle_x);
    s = cross(f, Vector(-std::cos(ax), 0, -std::sin(ax)));
  }
  s = normalized(s);
  const Vector u = cross(s, f);
  return Matrix{{s[0], s[1], s[2], -s.dot(e)},
                {u[0], u[1], u[2], -u.dot(e)},
                {-f[0], -f[1], -f[2], f.dot(e)},
                {0, 0, 0, 1}};
}

void OrbitCamera::rotate_by(double dx, double dy) {
  // The model turns with the pointer: a rightward drag carries the eye to
  // its left, a downward drag lifts it.
  angle_x = std::fmod(angle_x + dx * ORBIT_DEG_PER_PIXEL, 360.0);
  if (angle_x < 0) angle_x += 360.0;
  angle_y = std::clamp(angle_y - dy * ORBIT_DEG_PER_PIXEL, ORBIT_PITCH_MIN, ORBIT_PITCH_MAX);
}

void OrbitCamera::zoom_by(double steps) {
  radius = std::clamp(radius * std::pow(ZOOM_STEP, steps), ZOOM_MIN, ZOOM_MAX);
}

Matrix OrbitCamera::projection_matrix() const {
  const double f = 1.0 / std::tan(rad(fov) / 2);
  const double n = near_plane, fa = far_plane;
  const double a = aspect > 0 ? aspect : 1.0;
  return Matrix{
      {f / a, 0, 0, 0}, {0, f, 0, 0}, {0, 0, (fa + n) / (n - fa), 2 * fa * n / (n - fa)}, {0, 0, -1, 0}};
}

}  // namespace tessaro
