// The scene basis and the orbit camera.
#include "app/core/camera.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tessaro {
namespace {

constexpr double PI = 3.14159265358979323846;

void expect_vec(const Vector& got, const Vector& want, double tol = 1e-9) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tol) << i;
}

TEST(ViewerBasis, ZUpMapsToYUpAndSpinTurnsAboutTheModelsVertical) {
  expect_vec(zup_to_yup_point({1, 2, 3}), {1, 3, -2});
  // A quarter turn takes model +X to +Y, which is screen -Z; the vertical
  // (model Z, screen Y) stays put.
  const Matrix m = spin_model_matrix(PI / 2);
  expect_vec(m * Vector(1, 0, 0), {0, 0, -1});
  expect_vec(m * Vector(0, 0, 1), {0, 1, 0});
  expect_vec(rot_z(0.3) * Vector(0, 0, 5), {0, 0, 5});
}

TEST(ViewerBasis, SpinTurnsAboutTheVerticalThroughTheCentre) {
  // A model far from its origin (a weapon held at its grip): its centre
  // stays where the camera looks, at any angle and any height.
  const Vector c(40, -25, 7);
  for (double a : {0.0, 0.4, PI / 2, PI, 5.0}) {
    const Matrix m = spin_model_matrix(a, c);
    expect_vec(m * c, zup_to_yup_point(c));
    expect_vec(m * Vector(40, -25, -300), zup_to_yup_point({40, -25, -300}));
    // A point beside the centre keeps its distance from the vertical.
    const Vector p = m * Vector(41, -25, 7);
    expect_vec(Vector(p[0], 0, p[2]) - Vector(40, 0, 25), Vector(std::cos(a), 0, -std::sin(a)));
  }
  // At spin 0 the picture is the one without a centre.
  const Matrix still = spin_model_matrix(0.0, c);
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(still(r, k), ZUP_TO_YUP()(r, k), 1e-12) << r << k;
}

TEST(OrbitCamera, EyeSitsOnTheSphereAndLooksAtTheTarget) {
  struct Case {
    double ax, ay;
    Vector eye_dir;  // unit direction from the target to the eye
  };
  const double s78 = std::sin(78 * PI / 180), c78 = std::cos(78 * PI / 180);
  const Case cases[] = {
      {180, 90, {-1, 0, 0}},
      {90, 90, {0, 0, 1}},
      {180, 78, {-s78, c78, 0}},
      {0, 0, {0, 1, 0}},  // straight above: a fallback up direction
  };
  for (const Case& c : cases) {
    OrbitCamera cam;
    cam.target = {1, 2, 3};
    cam.radius = 5;
    cam.angle_x = c.ax;
    cam.angle_y = c.ay;
    expect_vec(cam.eye(), cam.target + c.eye_dir * 5);
    // The view matrix puts the eye at the origin and the target on -Z.
    const Matrix v = cam.view_matrix();
    expect_vec(v * cam.eye(), {0, 0, 0});
    expect_vec(v * cam.target, {0, 0, -5});
    EXPECT_TRUE(std::isfinite(v(0, 0)));
  }
}

TEST(OrbitCamera, PerspectiveMapsTheFrustumToClipSpace) {
  OrbitCamera cam;
  cam.fov = 60;
  cam.aspect = 2;
  cam.near_plane = 0.5;
  cam.far_plane = 100;
  const Matrix p = cam.projection_matrix();
  auto ndc = [&](Vector v) {
    const double x = p(0, 0) * v[0] + p(0, 2) * v[2], y = p(1, 1) * v[1], z = p(2, 2) * v[2] + p(2, 3),
                 w = -v[2];
    return Vector(x / w, y / w, z / w);
  };
  expect_vec(ndc({0, 0, -0.5}), {0, 0, -1});
  expect_vec(ndc({0, 0, -100}), {0, 0, 1}, 1e-9);
  // The top of the field of view at distance 1 is tan(30°).
  expect_vec(ndc({0, std::tan(PI / 6), -1}), {0, 1, ndc({0, 0, -1})[2]});
  expect_vec(ndc({2 * std::tan(PI / 6), 0, -1}), {1, 0, ndc({0, 0, -1})[2]});
}

TEST(OrbitCameraInput, DragsTurnAndWheelStepsZoomWithinLimits) {
  OrbitCamera cam;
  cam.rotate_by(100, 0);
  EXPECT_NEAR(cam.angle_x, 180.0 + 100 * ORBIT_DEG_PER_PIXEL, 1e-9);
  cam.rotate_by(-1200, 0);  // wraps below 0
  EXPECT_NEAR(cam.angle_x, std::fmod(210.0 - 360.0 + 720.0, 360.0), 1e-9);
  cam.rotate_by(0, 1e6);  // a huge drag down stops at the lowest pitch
  EXPECT_EQ(cam.angle_y, ORBIT_PITCH_MIN);
  cam.rotate_by(0, -1e6);
  EXPECT_EQ(cam.angle_y, ORBIT_PITCH_MAX);

  cam.radius = 10.0;
  cam.zoom_by(1);
  EXPECT_NEAR(cam.radius, 10.0 * ZOOM_STEP, 1e-12);
  cam.zoom_by(-2);
  EXPECT_NEAR(cam.radius, 10.0 / ZOOM_STEP, 1e-12);
  cam.zoom_by(1e6);
  EXPECT_EQ(cam.radius, ZOOM_MIN);
  cam.zoom_by(-1e9);
  EXPECT_EQ(cam.radius, ZOOM_MAX);
}

}  // namespace
}  // namespace tessaro
