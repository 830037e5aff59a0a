// The view options (see view_options.h).
#include "app/view_options.h"

#include <imgui.h>

#include <cstdio>

#include "app/core/camera.h"
#include "app/core/viewer_env.h"
#include "app/ui_helpers.h"
#include "i18n.h"

namespace tessaro {

// Leaves show_log_pane as it was, since no environment setting here covers it.
void start_view(ViewOptions& view, const ViewerEnv& env) {
  view.rotate = true;
  view.spin = 0.0;
  view.show_axes = env.debug_axes;
  view.show_effects = env.effects;
}

void restart_spin(ViewOptions& view) {
  view.spin = 0.0;
  // Turns the spin on even if the user had switched it off for the previous model.
  view.rotate = true;
}

// The angle is kept, so the model stops where it is.
void stop_spin(ViewOptions& view) { view.rotate = false; }

void advance_spin(ViewOptions& view, double frametime) {
  // Scaled by the frame time, so the speed does not depend on the frame rate: a frametime of 0.5
  // adds 0.3 radians. The angle is not wrapped.
  if (view.rotate) view.spin += frametime * 0.6;
}

bool toggle_rotate(ViewOptions& view) { return view.rotate = !view.rotate; }
bool toggle_effects(ViewOptions& view) { return view.show_effects = !view.show_effects; }
bool toggle_axes(ViewOptions& view) { return view.show_axes = !view.show_axes; }

void draw_view_section(ViewOptions& view, const OrbitCamera& cam, double fps) {
  if (!sec("sec.view")) return;
  ImGui::Checkbox(with_id(t("view.autorotate"), "view.autorotate").c_str(), &view.rotate);
  ImGui::Checkbox(with_id(t("view.axes"), "view.axes").c_str(), &view.show_axes);
  hint(t("view.controls"));
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  muted(t("view.fps", fps, int(size.x), int(size.y)));
  // Tested after the checkbox, so the camera lines appear or vanish in the same frame as the
  // click.
  if (!view.show_axes) return;
  char buf[160];
  // snprintf is bounded by the buffer, so an overlong line would be cut short.
  std::snprintf(buf, sizeof buf, "cam yaw=%.1f pitch=%.1f r=%.2f", cam.angle_x, cam.angle_y, cam.radius);
  muted(buf);
  std::snprintf(buf, sizeof buf, "target=(%.2f, %.2f, %.2f)", cam.target[0], cam.target[1], cam.target[2]);
  muted(buf);
  hint(t("view.axes_legend"));
}

void draw_log_pane_switch(ViewOptions& view) {
  ImGui::Checkbox(with_id(t("view.log_pane"), "view.log_pane").c_str(), &view.show_log_pane);
}

}  // namespace tessaro
