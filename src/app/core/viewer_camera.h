// The viewer's camera and every way it is framed: fitting a box, the posed
// model or the model again, panning, the aspect of the window.
//
// Owner: this module is the only code that writes a ViewerCamera's fields;
// pointer drags and wheel steps go through OrbitCamera's own rotate_by and
// zoom_by.
#pragma once

#include "app/core/camera.h"

namespace tessaro {

class Animator;
struct Model;

struct ViewerCamera {
  OrbitCamera orbit;
  // The radius of the last fit: a drag over the window's height pans by its
  // diameter.
  double pan_radius = 4.0;
  // The axes gizmo's length: 1.3 fitted radii.
  double axes_length = 1.0;
  // The centre of the last fit (model space, Z up): the auto-spin turns the
  // model about the vertical through it, so the model stays framed however
  // far from its origin it lies. Panning moves the target, not this.
  Vector spin_center{0, 0, 0};
};

// The model matrix of a frame at auto-spin angle `spin` (radians): the one
// matrix the model passes, the effects and the recordings all draw with.
Matrix model_matrix(const ViewerCamera& cam, double spin);

// Frames a sphere: `center` in model space (Z up), `radius` in model units
// (at least 0.001). The eye backs off to 1.25 times the distance at which
// the sphere fills the field of view; the planes follow that distance. A
// sphere that is not finite frames the unit box instead (false): a NaN
// would leave the view blank. (The model's box leaves non-finite vertices
// out and its load warns of them, so that box is always finite.)
bool fit_camera(ViewerCamera& cam, const Vector& center, double radius);
// Frames the model's bounding box.
void fit_camera_to_box(ViewerCamera& cam, const Model& model);
// Frames the box of the animator's pose at the frames a fit measures
// (pose_box.h); a box that is not finite leaves the camera as it is.
void fit_camera_to_pose(ViewerCamera& cam, const Model& model, Animator& anim);
// Frames the open model again: its pose with an animator, else its box.
void refit_camera(ViewerCamera& cam, const Model& model, Animator* anim);
// Moves the target so the model follows a pointer drag of (dx, dy) window
// pixels in a window `height` pixels high.
void pan_camera(ViewerCamera& cam, double dx, double dy, int height);
// The auto-spin's centre without a fit: the placeholder cube turns about
// its own centre, `center`.
void set_spin_center(ViewerCamera& cam, const Vector& center);
// The aspect of a framebuffer of width x height (ignored when either is 0).
void set_camera_aspect(ViewerCamera& cam, int width, int height);
// The starting yaw and pitch (degrees).
void set_camera_angles(ViewerCamera& cam, double yaw, double pitch);

}  // namespace tessaro
