// The viewer's camera (see viewer_camera.h).
#include "app/core/viewer_camera.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "app/core/input_rules.h"
#include "app/core/pose_box.h"
#include "scene/animator.h"
#include "scene/model.h"

namespace tessaro {

// Works on copies, because a sphere that is not finite has its centre and radius replaced together
// before any field of the camera is written.
bool fit_camera(ViewerCamera& cam, const Vector& center_in, double radius_in) {
  Vector center = center_in;
  double radius = radius_in;
  // A sphere that is not finite would leave the camera NaN and the view blank.
  const bool finite = std::isfinite(center[0]) && std::isfinite(center[1]) && std::isfinite(center[2]) &&
                      std::isfinite(radius);
  if (!finite) {
    center = Vector(0, 0, 0);
    // Half the diagonal of a cube with sides of 2: sqrt(4 + 4 + 4) / 2 = sqrt(3), about 1.73.
    radius = std::sqrt(3.0);
  }
  OrbitCamera& o = cam.orbit;
  // The orbit works with Y up and the model with Z up, so one centre is stored twice: converted
  // here, as given in spin_center.
  o.target = zup_to_yup_point(center);
  cam.spin_center = center;
  const double r = std::max(radius, 0.001);
  cam.pan_radius = r;
  cam.axes_length = 1.3 * r;
  // fov is in degrees; pi / 360 halves it and turns it into radians. With fov 60 and r = 1 the
  // sine is 0.5, so d = 2, the eye sits at 2.5 and the planes at 0.02 and 40.
  const double half_fov = o.fov * 3.14159265358979323846 / 360.0;
  const double d = r / std::max(std::sin(half_fov), 0.001);
  o.radius = 1.25 * d;
  o.near_plane = std::max(0.01 * d, 0.001);
  o.far_plane = 20 * d;
  return finite;
}

Matrix model_matrix(const ViewerCamera& cam, double spin) { return spin_model_matrix(spin, cam.spin_center); }

void fit_camera_to_box(ViewerCamera& cam, const Model& model) {
  const std::array<double, 3> c = model.center();
  fit_camera(cam, Vector(c[0], c[1], c[2]), model.radius());
}

void fit_camera_to_pose(ViewerCamera& cam, const Model& model, Animator& anim) {
  const PoseBox box = measure_pose(model, anim);
  if (!box.finite()) return;
  Vector center, diag;
  for (int k = 0; k < 3; ++k) {
    center[k] = (box.lo[size_t(k)] + box.hi[size_t(k)]) / 2;
    diag[k] = box.hi[size_t(k)] - box.lo[size_t(k)];
  }
  // Half the diagonal reaches from the centre to the corners, so the sphere holds the whole box.
  fit_camera(cam, center, diag.length() / 2);
}

void refit_camera(ViewerCamera& cam, const Model& model, Animator* anim) {
  if (anim)
    fit_camera_to_pose(cam, model, *anim);
  else
    fit_camera_to_box(cam, model);
}

void pan_camera(ViewerCamera& cam, double dx, double dy, int height) {
  OrbitCamera& o = cam.orbit;
  o.target = o.target + pan_offset(o.view_matrix(), dx, dy, cam.pan_radius, height);
}

void set_spin_center(ViewerCamera& cam, const Vector& center) { cam.spin_center = center; }

void set_camera_aspect(ViewerCamera& cam, int width, int height) {
  // With a height of 0 the division would give no usable aspect; the previous one stays.
  if (width > 0 && height > 0) cam.orbit.aspect = double(width) / double(height);
}

void set_camera_angles(ViewerCamera& cam, double yaw, double pitch) {
  cam.orbit.angle_x = yaw;
  cam.orbit.angle_y = pitch;
}

}  // namespace tessaro
