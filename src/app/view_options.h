// The view options: what the scene shows and how it turns.
//
// Owner: view_options.cpp, the only code that writes a ViewOptions; keys,
// the automation and the main panel's View section change it through the
// functions below.
#pragma once

namespace tessaro {

struct OrbitCamera;
struct ViewerEnv;

struct ViewOptions {
  bool rotate = true;         // the model spins about its vertical axis
  double spin = 0.0;          // the spin angle, radians
  bool show_axes = false;     // the axes gizmo
  bool show_effects = true;   // effects are drawn
  bool show_log_pane = true;  // the log pane
};

// The options a run starts with (TESSARO_DEBUG_AXES, TESSARO_SELFTEST_EFFECTS).
void start_view(ViewOptions& view, const ViewerEnv& env);
// A newly opened model spins from angle 0.
void restart_spin(ViewOptions& view);
// A model drawn animated stands still.
void stop_spin(ViewOptions& view);
// One frame of the spin while it is on.
void advance_spin(ViewOptions& view, double frametime);
// Each returns the new state.
bool toggle_rotate(ViewOptions& view);
bool toggle_effects(ViewOptions& view);
bool toggle_axes(ViewOptions& view);

// The main panel's View section: auto-rotate, axes, the frame rate and,
// with the axes shown, the camera.
void draw_view_section(ViewOptions& view, const OrbitCamera& cam, double fps);
// The main panel's log pane switch.
void draw_log_pane_switch(ViewOptions& view);

}  // namespace tessaro
