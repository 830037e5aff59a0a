// The viewer camera's fits and pan.
#include "app/core/viewer_camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>

#include "scene/model.h"

namespace tessaro {
namespace {

TEST(ViewerCamera, AFitBacksOffToFrameTheSphereAndSetsPanAndAxes) {
  ViewerCamera cam;
  // Half of the 60-degree field of view: sin 30 = 1/2, so the sphere fills
  // the view at twice its radius and the eye stands 1.25 times further.
  fit_camera(cam, Vector(1, 2, 3), 2.0);
  EXPECT_NEAR(cam.orbit.radius, 5.0, 1e-9);
  EXPECT_NEAR(cam.orbit.near_plane, 0.04, 1e-12);
  EXPECT_NEAR(cam.orbit.far_plane, 80.0, 1e-9);
  EXPECT_EQ(cam.pan_radius, 2.0);
  EXPECT_NEAR(cam.axes_length, 2.6, 1e-12);
  // The target is the centre in the screen's Y-up basis.
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(cam.orbit.target[k], Vector(1, 3, -2)[k], 1e-12) << k;

  // A point-sized model still gets a usable distance.
  fit_camera(cam, Vector(0, 0, 0), 0.0);
  EXPECT_EQ(cam.pan_radius, 0.001);
  EXPECT_GT(cam.orbit.radius, 0.0);
  EXPECT_GE(cam.orbit.near_plane, 0.001);
}

TEST(ViewerCamera, TheBoxFitUsesTheModelsCentreAndRadius) {
  Model m;
  m.aabb_min = {-1, -2, 0};
  m.aabb_max = {1, 2, 4};
  ViewerCamera box, sphere;
  fit_camera_to_box(box, m);
  const std::array<double, 3> c = m.center();
  fit_camera(sphere, Vector(c[0], c[1], c[2]), m.radius());
  EXPECT_EQ(box.orbit.radius, sphere.orbit.radius);
  EXPECT_EQ(box.pan_radius, sphere.pan_radius);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(box.orbit.target[k], sphere.orbit.target[k]);
}

TEST(ViewerCamera, PanAndAspect) {
  ViewerCamera cam;
  fit_camera(cam, Vector(0, 0, 0), 1.0);
  const Vector before = cam.orbit.target;
  // A drag across the window's full height moves the target by the fitted
  // diameter.
  pan_camera(cam, 0, 400, 400);
  EXPECT_NEAR((cam.orbit.target - before).length(), 2.0, 1e-9);

  set_camera_aspect(cam, 1000, 500);
  EXPECT_EQ(cam.orbit.aspect, 2.0);
  set_camera_aspect(cam, 0, 500);  // a minimised window keeps the aspect
  EXPECT_EQ(cam.orbit.aspect, 2.0);
  set_camera_angles(cam, 30, 60);
  EXPECT_EQ(cam.orbit.angle_x, 30);
  EXPECT_EQ(cam.orbit.angle_y, 60);
}

TEST(ViewerCamera, TheSpinCentreFollowsTheFitNotThePan) {
  ViewerCamera cam;
  fit_camera(cam, Vector(30, 0, 2), 1.0);
  pan_camera(cam, 120, -80, 800);
  // The fitted centre stays put on screen while the model turns, however
  // far the view was panned.
  const Vector fixed = zup_to_yup_point({30, 0, 2});
  for (double a : {0.0, 1.0, 2.5}) {
    const Vector p = model_matrix(cam, a) * Vector(30, 0, 2);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], fixed[k], 1e-9) << a << " " << k;
  }
  // A later fit moves it; the cube's centre is the origin.
  fit_camera(cam, Vector(-4, 5, 0), 1.0);
  EXPECT_EQ(cam.spin_center[0], -4);
  EXPECT_EQ(cam.spin_center[1], 5);
  set_spin_center(cam, Vector(0, 0, 0));
  const Vector q = model_matrix(cam, 1.0) * Vector(0, 0, 0);
  EXPECT_NEAR(q.length(), 0.0, 1e-12);
}

}  // namespace
}  // namespace tessaro

namespace tessaro {
namespace {

// A NaN box once made the target and the radius NaN: a blank view.
TEST(ViewerCameraFit, ASphereThatIsNotFiniteFramesTheUnitBox) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (auto [center, radius] : {std::pair{Vector(nan, 0, 0), 1.0}, std::pair{Vector(0, 0, 0), nan},
                                std::pair{Vector(0, std::numeric_limits<double>::infinity(), 0), 1.0}}) {
    ViewerCamera cam;
    EXPECT_FALSE(fit_camera(cam, center, radius));
    for (int k = 0; k < 3; ++k) EXPECT_EQ(cam.orbit.target[k], 0.0);
    EXPECT_TRUE(std::isfinite(cam.orbit.radius));
    EXPECT_NEAR(cam.pan_radius, std::sqrt(3.0), 1e-12);
  }
  ViewerCamera cam;
  EXPECT_TRUE(fit_camera(cam, Vector(1, 2, 3), 2.0));
  EXPECT_EQ(cam.pan_radius, 2.0);
}

}  // namespace
}  // namespace tessaro
