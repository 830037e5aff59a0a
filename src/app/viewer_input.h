// Input and camera control: keyboard, mouse and dropped files of the viewer
// window turned into actions (folder navigation, playback steps, camera fit,
// orbit, pan and zoom, display toggles), and the automation steps that
// simulate them.
//
// Sections:
//   state          InputState (held buttons, pointer, self-test progress)
//   rules          key names, drop choice, pan offset, parsing (GL-free)
//   events         on_key_event ... on_files_dropped_event
//   operations     navigate, nav_step, refit_camera, pan_camera
//   automation     input_selftest_steps, camera_readout
//   window         install_input_callbacks
//
// Every event reaches Dear ImGui first; the viewer acts on it only when the
// interface does not claim it. Everything runs on the window's thread.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "formats/pw_math.h"
#include "scene/browser.h"

struct GLFWwindow;

namespace tessaro {

class App;
struct OrbitCamera;

// ---- state ---------------------------------------------------------------------
// Mouse buttons as the viewer numbers them (GLFW's numbers + 1).
inline constexpr int MOUSE_LEFT = 1;
inline constexpr int MOUSE_RIGHT = 2;
inline constexpr int MOUSE_MIDDLE = 3;

struct InputState {
  // Buttons pressed over the scene (a press Dear ImGui claimed is never
  // recorded, so a drag that starts on a panel never turns the camera).
  std::set<int> held;
  // Last pointer position in window coordinates (pixels, y down).
  bool have_pointer = false;
  double last_x = 0.0, last_y = 0.0;
  // Automation steps already run (each runs at most once).
  bool drop_done = false, pan_done = false, nav_done = false, keys_done = false;
};

// ---- rules (GL-free) -------------------------------------------------------------
// GLFW key code of a key constant's name ("LEFT", "F1", "A", "NUMBER_1",
// ...; letter case ignored); nullopt for a name that is no key.
std::optional<int> key_from_name(std::string_view name);
// The constant's name of a GLFW key code, "" for a key without one.
std::string_view key_name(int key);

// The first path whose extension, in lower case, is an entry kind.
std::optional<std::string> first_entry_path(const std::vector<std::string>& paths);
// "не модель (нужен .ecm/.smd/.ski): %s" with the file name of `path`.
std::string not_a_model_text(const std::string& path);

// How far the orbit target moves for a pan by (dx, dy) pixels (y down):
// (-dx * right + dy * up) * 2 * pan_radius / max(height, 1), with right and
// up the first two rows of the view matrix's rotation (world, Y up).
Vector pan_offset(const Matrix& view, double dx, double dy, double pan_radius, int height);

// "dx,dy" as two numbers; throws std::invalid_argument with the reason.
std::pair<double, double> parse_pan(const std::string& text);
// Comma-separated items, trimmed, blank ones skipped.
std::vector<std::string> split_key_list(const std::string& text);
// "%d/%d · %s": 1-based position, entry count, entry name.
std::string nav_toast(int index, int count, const std::string& name);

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
// Frames the open model again: its pose with an animator, else its box.
void refit_camera(App& app);
// Moves the orbit target so the model follows a pointer drag of (dx, dy)
// pixels: a drag over the window's height moves it by the fitted diameter.
void pan_camera(App& app, double dx, double dy);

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
