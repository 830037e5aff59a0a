// The scene basis and the orbit camera: pure matrix work, no GL calls.
//
// Model data is in the viewer basis (Z up); the screen side is Y up and
// everything in model space is drawn through ZUP_TO_YUP.
#pragma once

#include "formats/pw_math.h"

namespace tessaro {

// ---- scene basis -----------------------------------------------------------
// (x, y, z) -> (x, z, -y): the model's Z-up basis into the screen's Y up.
const Matrix& ZUP_TO_YUP();
// Rotation by `a` radians about the model's Z axis.
Matrix rot_z(double a);
// The model matrix of a frame: the model turned by `spin` radians about the
// vertical (Z) axis through `center` (model space), then ZUP_TO_YUP. Points
// on that axis stay where they are; at spin 0 it is ZUP_TO_YUP, wherever the
// centre lies. With the centre at the origin: ZUP_TO_YUP * rot_z(spin).
Matrix spin_model_matrix(double spin, const Vector& center = Vector(0, 0, 0));
Vector zup_to_yup_point(const Vector& p);

// ---- camera ------------------------------------------------------------------
// Orbit and zoom steps of the pointer and the wheel (degrees per pixel,
// pitch limits in degrees, distance factor per wheel step, distance limits).
inline constexpr double ORBIT_DEG_PER_PIXEL = 0.3;
inline constexpr double ORBIT_PITCH_MIN = 1.0;
inline constexpr double ORBIT_PITCH_MAX = 179.0;
inline constexpr double ZOOM_STEP = 0.9;  // distance factor per wheel step
inline constexpr double ZOOM_MIN = 1e-4;
inline constexpr double ZOOM_MAX = 1e6;

// An orbit camera in the screen's Y-up space. The eye sits on the sphere of
// `radius` around `target`: angle_x (degrees) turns about +Y, angle_y
// (degrees) is measured down from +Y, so angle_y 90 is level with the target
// and 78 looks slightly down. The eye looks at the target with +Y up.
struct OrbitCamera {
  Vector target{0, 0, 0};
  double radius = 4.0;
  double angle_x = 180.0;
  double angle_y = 78.0;
  // Perspective: vertical field of view in degrees, width / height, planes.
  double fov = 60.0;
  double aspect = 1280.0 / 800.0;
  double near_plane = 0.01;
  double far_plane = 500.0;

  Vector eye() const;
  // Turns the eye about the target for a pointer drag of (dx, dy) pixels:
  // ORBIT_DEG_PER_PIXEL each, the pitch kept within [ORBIT_PITCH_MIN,
  // ORBIT_PITCH_MAX] and the yaw within [0, 360).
  void rotate_by(double dx, double dy);
  // Moves the eye towards the target by ZOOM_STEP per wheel step (negative
  // steps move away); the distance stays within [ZOOM_MIN, ZOOM_MAX].
  void zoom_by(double steps);
  Matrix view_matrix() const;
  Matrix projection_matrix() const;
};

}  // namespace tessaro
