// Input and camera control: keyboard, mouse and dropped files of the viewer
// window turned into actions (folder navigation, playback steps, camera fit,
// orbit, pan and zoom, display toggles), and the automation steps that
// simulate them. The rules that need no window (key names, drop choice, pan
// offset, parsing) are in app/core/input_rules.h.
//
// Sections:
//   events         on_key_event ... on_files_dropped_event
//   operations     navigate, nav_step, pan_camera, follow_opened_model
//   automation     input_selftest_steps, camera_readout
//   window         install_input_callbacks
//
// Every event reaches Dear ImGui first; the viewer acts on it only when the
// interface does not claim it. Everything runs on the window's thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/core/input_rules.h"
#include "app/input_state.h"
#include "scene/browser.h"

struct GLFWwindow;

namespace tessaro {

class App;

// ---- events ----------------------------------------------------------------------
// Window-toolkit events. Each first hands the event to Dear ImGui. Pointer
// coordinates are window pixels, y growing downwards; buttons MOUSE_*; keys
// and actions are GLFW's (GLFW_PRESS ...), modifiers GLFW_MOD_* bits.
void on_key_event(App& app, int key, int action, int modifiers);
void on_unicode_char_entered(App& app, unsigned int codepoint);
void on_mouse_position_event(App& app, double x, double y, double dx, double dy);
void on_mouse_drag_event(App& app, double x, double y, double dx, double dy);
void on_mouse_scroll_event(App& app, double x_offset, double y_offset);
void on_mouse_press_event(App& app, double x, double y, int button);
void on_mouse_release_event(App& app, double x, double y, int button);
// Opens the first dropped entry file; without one sets the load error.
void on_files_dropped_event(App& app, double x, double y, const std::vector<std::string>& paths);

// ---- operations ------------------------------------------------------------------
// Opens the entry (no entry does nothing). The browser's cursor has already
// moved; the load only re-synchronises it, without a rescan.
void navigate(App& app, const std::optional<ModelEntry>& entry);
// navigate, then the position toast "%d/%d · %s" of the browser's current
// entry.
void nav_step(App& app, const std::optional<ModelEntry>& entry);
// Moves the orbit target so the model follows a pointer drag of (dx, dy)
// pixels: a drag over the window's height moves it by the fitted diameter.
void pan_camera(App& app, double dx, double dy);
// Points the browser at the model just opened from `path` (its source path
// when it has one), listing its collection when that is new.
void follow_opened_model(FolderBrowser& browser, const std::string& path);

// ---- automation ------------------------------------------------------------------
// Frame-loop step 2 for TESSARO_SELFTEST_DROP, _PAN, _NAV and _KEYS, in that
// order, each at most once (navigation waits for a frame with an open model).
void input_selftest_steps(App& app);
// One line with the camera (target, radius, angles), the browser's current
// entry, the toast and which windows are open, printed when a self-test run
// ends.
std::string camera_readout(const App& app);

// ---- window ----------------------------------------------------------------------
// Routes the window's key, character, button, scroll, pointer and drop
// callbacks to the handlers above (through Dear ImGui's GLFW back end
// first). Call after the Dear ImGui back end is initialised; the window's
// user pointer must be the App (or null, which drops events).
void install_input_callbacks(GLFWwindow* window);

}  // namespace tessaro
