// Input and camera control (see viewer_input.h).
//
// Sections:
//   keys         on_key_event
//   mouse        buttons, drags, scrolls
//   drops        on_files_dropped_event
//   operations   navigate, nav_step, pan_camera, follow_opened_model
//   automation   input_selftest_steps, camera_readout
//   window       the GLFW callbacks
#include "app/viewer_input.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <imgui.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <utility>

#include "app/playback.h"
#include "app/recording.h"
#include "app/ui_helpers.h"
#include "app/viewer.h"
#include "formats/repr.h"
#include "i18n.h"
#include "platform/console.h"
#include "platform/format.h"
#include "scene/model.h"

namespace tessaro {

// The key table of the input rules carries GLFW's codes.
static_assert(key_code_is("SPACE", GLFW_KEY_SPACE) && key_code_is("COMMA", GLFW_KEY_COMMA) &&
              key_code_is("PERIOD", GLFW_KEY_PERIOD) && key_code_is("NUMBER_0", GLFW_KEY_0) &&
              key_code_is("A", GLFW_KEY_A) && key_code_is("Z", GLFW_KEY_Z) &&
              key_code_is("ESCAPE", GLFW_KEY_ESCAPE) && key_code_is("RIGHT", GLFW_KEY_RIGHT) &&
              key_code_is("LEFT", GLFW_KEY_LEFT) && key_code_is("DOWN", GLFW_KEY_DOWN) &&
              key_code_is("UP", GLFW_KEY_UP) && key_code_is("HOME", GLFW_KEY_HOME) &&
              key_code_is("F1", GLFW_KEY_F1) && key_code_is("F12", GLFW_KEY_F12) &&
              key_code_is("NUMPAD_9", GLFW_KEY_KP_9) && key_code_is("RIGHT_ALT", GLFW_KEY_RIGHT_ALT));

namespace {

// Without a Dear ImGui context both tests are false, so the input goes to the viewer.
bool imgui_wants_mouse() { return ImGui::GetCurrentContext() && ImGui::GetIO().WantCaptureMouse; }
bool imgui_wants_keyboard() { return ImGui::GetCurrentContext() && ImGui::GetIO().WantCaptureKeyboard; }

// Dear ImGui's back end numbers buttons from 0.
int glfw_button(int button) { return button - 1; }

}  // namespace

// ---- keys --------------------------------------------------------------------------
void on_key_event(App& app, int key, int action, int modifiers) {
  // Forwarded ahead of every early return, so Dear ImGui sees releases and repeats too and its
  // idea of which keys are held stays right.
  if (ImGui::GetCurrentContext()) ImGui_ImplGlfw_KeyCallback(app.window(), key, 0, action, modifiers);
  // Repeats stop here as well: holding a key down runs its action once.
  if (action != GLFW_PRESS) return;
  // The About chord works even while a text field has the keyboard.
  if (key == GLFW_KEY_U && (modifiers & GLFW_MOD_CONTROL) && (modifiers & GLFW_MOD_ALT)) {
    open_provenance(app.windows);
    return;
  }
  // While a text field has the keyboard, typed letters must not also trigger the viewer's
  // shortcuts.
  if (imgui_wants_keyboard()) return;

  // Every action of the key table is handled here (the compiler checks).
  switch (key_action(key)) {
    case KeyAction::prev_model:
      nav_step(app, app.browser.prev());
      break;
    case KeyAction::next_model:
      nav_step(app, app.browser.next());
      break;
    case KeyAction::play_pause:
      play_pause(app);
      break;
    case KeyAction::prev_action:
      act_step(app, -1);
      break;
    case KeyAction::next_action:
      act_step(app, +1);
      break;
    case KeyAction::frame_back:
      frame_step(app, -1);
      break;
    case KeyAction::frame_on:
      frame_step(app, +1);
      break;
    case KeyAction::first_frame:
      first_frame(app);
      break;
    case KeyAction::fit:
      // The animator is null for a model drawn static. With no model open the camera stays put,
      // but the toast still appears.
      if (app.model()) refit_camera(app.camera, *app.model(), app.animator());
      flash(app.toast, t("key.fit"));
      break;
    case KeyAction::rotate:
      // The toggle's return value picks the text, so the call must run exactly once per key press;
      // the effects and axes cases follow the same pattern.
      flash(app.toast, t(toggle_rotate(app.view) ? "key.rotate_on" : "key.rotate_off"));
      break;
    case KeyAction::effects:
      flash(app.toast, t(toggle_effects(app.view) ? "key.fx_on" : "key.fx_off"));
      break;
    case KeyAction::axes:
      flash(app.toast, t(toggle_axes(app.view) ? "key.axes_on" : "key.axes_off"));
      break;
    case KeyAction::record:
      // The recording's start toasts; a running one is left alone.
      if (app.model() && !recording_active(app)) record_start(app);
      break;
    case KeyAction::toggle_help:
      toggle_help(app.windows);
      break;
    case KeyAction::close_window:
      close_top_window(app.windows);
      break;
    case KeyAction::none:
      break;
  }
}

// Characters matter to text fields alone; the viewer's own shortcuts come from key events.
void on_unicode_char_entered(App& app, unsigned int codepoint) {
  if (ImGui::GetCurrentContext()) ImGui_ImplGlfw_CharCallback(app.window(), codepoint);
}

// ---- mouse ---------------------------------------------------------------------------
// Dear ImGui 1.86's GLFW back end reads the pointer position itself at the
// start of each frame, so a move has nothing to forward.
void on_mouse_position_event(App&, double, double, double, double) {}

// Turns pointer movement into a pan or a rotation. The right button wins when both are held, and a
// middle drag arrives here but moves nothing.
void on_mouse_drag_event(App& app, double, double, double dx, double dy) {
  if (imgui_wants_mouse()) return;
  // `held` contains just the presses Dear ImGui did not claim, so a drag begun on a panel doesn't
  // move the camera once the pointer leaves that panel.
  if (app.input.held.count(MOUSE_RIGHT))
    pan_camera(app, dx, dy);
  else if (app.input.held.count(MOUSE_LEFT))
    app.camera.orbit.rotate_by(dx, dy);
}

// The vertical offset alone drives the zoom; the horizontal one is of use to Dear ImGui's windows.
void on_mouse_scroll_event(App& app, double x_offset, double y_offset) {
  if (ImGui::GetCurrentContext()) ImGui_ImplGlfw_ScrollCallback(app.window(), x_offset, y_offset);
  if (imgui_wants_mouse()) return;
  app.camera.orbit.zoom_by(y_offset);
}

// Buttons arrive here numbered from 1, as button_cb adds one to GLFW's number. glfw_button takes
// it off again for the back end, while `held` keeps the number from 1.
void on_mouse_press_event(App& app, double, double, int button) {
  if (ImGui::GetCurrentContext())
    ImGui_ImplGlfw_MouseButtonCallback(app.window(), glfw_button(button), GLFW_PRESS, 0);
  // Dear ImGui works out its capture flag in NewFrame, so this test reflects the last frame begun,
  // not the press just forwarded.
  if (!imgui_wants_mouse()) app.input.held.insert(button);
}

void on_mouse_release_event(App& app, double, double, int button) {
  if (ImGui::GetCurrentContext())
    ImGui_ImplGlfw_MouseButtonCallback(app.window(), glfw_button(button), GLFW_RELEASE, 0);
  // Erased without asking who wants the mouse: a drag may end over a panel, and a button left in
  // `held` would keep moving the camera. Erasing an absent button does nothing.
  app.input.held.erase(button);
}

// ---- drops -----------------------------------------------------------------------------
void on_files_dropped_event(App& app, double, double, const std::vector<std::string>& paths) {
  // The refusal below reads paths.front(), which needs at least one path.
  if (paths.empty()) return;
  const std::optional<std::string> entry = first_entry_path(paths);
  if (!entry) {
    const std::string text = not_a_model_text(paths.front());
    // A refused drop leaves the open model as it is. The error text remains until another one
    // replaces it or the next open_model clears it through reset_scene.
    app.set_load_error(text);
    print_line("TESSARO: drop игнорирован — " + text);
    return;
  }
  // Every path the panels show and copy is absolute, whatever the working
  // folder was.
  const std::string path = absolute_path(*entry);
  print_line("TESSARO: drop -> " + path);
  // This releases the old model, animator and meshes, so pointers taken from the App earlier are
  // no longer valid afterwards.
  app.open_model(path);
}

// ---- operations --------------------------------------------------------------------------
void navigate(App& app, const std::optional<ModelEntry>& entry) {
  // No entry means there is nowhere to go, and the open model stays.
  if (!entry) return;
  app.open_model(entry->path);
}

// navigate plus a toast, for steps made by the user.
void nav_step(App& app, const std::optional<ModelEntry>& entry) {
  if (!entry) return;
  navigate(app, entry);
  // Read after the open, because a successful load points the browser at the new model through
  // follow_opened_model. A failed load returns before that, leaving the browser's position as the
  // step set it.
  if (const std::optional<ModelEntry> cur = app.browser.current())
    flash(app.toast, nav_toast(app.browser.index(), app.browser.count(), cur->name));
}

void pan_camera(App& app, double dx, double dy) {
  // Pointer deltas are in window coordinates, so the height is too.
  int w = 0, h = 0;
  // Without a window the height stays 0 and is passed on as such.
  if (app.window()) glfwGetWindowSize(app.window(), &w, &h);
  // Not recursion: the camera argument and the fourth parameter select the overload that works on
  // the camera.
  pan_camera(app.camera, dx, dy, h);
}

// Called by load_path once the meshes are built and outside its try block. An exception let
// through here would skip the model's warnings and the loading of its effects, so a folder that
// can't be browsed just costs the navigation.
void follow_opened_model(FolderBrowser& browser, const std::string& path) {
  try {
    browser.set_current(path);
  } catch (const std::exception& e) {
    print_line("TESSARO: навигация не построена: " + repr_exception(e));
  }
}

// ---- automation ----------------------------------------------------------------------------
void input_selftest_steps(App& app) {
  // on_render calls this each frame before playback advances, and the done flags in InputState
  // make each step run once. The order is fixed: drop, pan, navigation, keys, so later steps act
  // on what earlier ones opened.
  InputState& in = app.input;
  const ViewerEnv& env = app.env();

  if (!in.drop_done && !env.drop.empty()) {
    // Marked done before the work, here and in the steps below, so a step that throws isn't tried
    // again on every frame.
    in.drop_done = true;
    on_files_dropped_event(app, 0, 0, {env.drop});
  }

  if (!in.pan_done && !env.pan.empty()) {
    in.pan_done = true;
    try {
      // Malformed pan text makes parse_pan throw; the run then reports it and goes on with the
      // camera unpanned.
      const auto [dx, dy] = parse_pan(env.pan);
      pan_camera(app, dx, dy);
    } catch (const std::exception& e) {
      print_line("TESSARO_SELFTEST: пан не применён: " + repr_error("ValueError", e.what()));
    }
  }

  // Until a model is open the flag stays unset, so the step waits for a later frame. A drop
  // handled just above can satisfy it within the same call.
  if (!in.nav_done && env.nav > 0 && app.model()) {
    in.nav_done = true;
    open_nav(app.windows);
    std::optional<ModelEntry> entry;
    // Steps through the browser first and opens just the last entry: with nav = 3, next() runs
    // three times but one model is loaded.
    for (int i = 0; i < env.nav; ++i) entry = app.browser.next();
    // navigate rather than nav_step, so this step raises no navigation toast.
    navigate(app, entry);
  }

  if (!in.keys_done && !env.keys.empty()) {
    in.keys_done = true;
    // The whole list is played within one frame, in order; an unknown name is reported and skipped
    // without ending the run.
    for (const std::string& name : split_key_list(env.keys)) {
      const std::optional<int> key = key_from_name(name);
      if (!key) {
        print_line("TESSARO_SELFTEST: нет такой клавиши: " + name);
        continue;
      }
      // Sent without modifiers, so chords can't be produced this way. If Dear ImGui wants the
      // keyboard the key has no effect on the viewer, yet the line below is still printed.
      on_key_event(app, *key, GLFW_PRESS, 0);
      // The interface saw a press; give it the release too, or it would
      // take the key for held.
      if (ImGui::GetCurrentContext()) ImGui_ImplGlfw_KeyCallback(app.window(), *key, 0, GLFW_RELEASE, 0);
      const std::optional<ModelEntry> cur = app.browser.current();
      // -1.0 stands for no animator, which is a model drawn static or none at all.
      const double frame = app.animator() ? app.animator()->frame() : -1.0;
      print_line(format("TESSARO_SELFTEST: клавиша %s -> модель=%s кадр=%.1f играет=%s тост=%s", name.c_str(),
                        cur ? cur->name.c_str() : "—", frame, repr_bool(app.playback.playing),
                        repr_text(app.toast.text).c_str()));
    }
  }
}

// One line with the final camera, model, toast and window states, printed by on_render when a
// self-test run ends. The arguments must keep the order of the format string, and the temporary
// strings behind c_str() live until format returns.
std::string camera_readout(const App& app) {
  const OrbitCamera& c = app.camera.orbit;
  const OpenWindows& w = app.windows;
  const std::optional<ModelEntry> cur = app.browser.current();
  return format(
      "TESSARO_SELFTEST: камера — цель=(%.4f, %.4f, %.4f) радиус=%.4f углы=(%.2f, %.2f) модель=%s тост=%s "
      "окна: справка=%s about=%s происхождение=%s настройки=%s навигация=%s",
      c.target[0], c.target[1], c.target[2], c.radius, c.angle_x, c.angle_y, cur ? cur->name.c_str() : "—",
      repr_text(app.toast.text).c_str(), repr_bool(w.help), repr_bool(w.about), repr_bool(w.provenance),
      repr_bool(w.settings), repr_bool(w.nav));
}

// ---- window ------------------------------------------------------------------------------
namespace {

// GLFW's user pointer is null until one is set, so each callback has to cope with having no App.
App* app_of(GLFWwindow* w) { return static_cast<App*>(glfwGetWindowUserPointer(w)); }

// Callbacks are called from C; nothing may escape them.
template <class F>
void guarded(GLFWwindow* w, F&& f) {
  // With no App the event is dropped here. Callbacks that must still feed Dear ImGui in that state
  // therefore test app_of themselves first.
  App* app = app_of(w);
  if (!app) return;
  try {
    f(*app);
  } catch (const std::exception& e) {
    // The failed event is reported and abandoned, and the loop carries on with the next one.
    print_line("TESSARO: сбой обработки ввода: " + repr_exception(e));
  } catch (...) {
    print_line("TESSARO: сбой обработки ввода.");
  }
}

void key_cb(GLFWwindow* w, int key, int scancode, int action, int mods) {
  // Without an App the event goes straight to the back end. With one, on_key_event does the
  // forwarding, so doing both would deliver it twice; the character, button and scroll callbacks
  // below are built alike.
  if (!app_of(w)) {
    ImGui_ImplGlfw_KeyCallback(w, key, scancode, action, mods);
    return;
  }
  guarded(w, [&](App& app) { on_key_event(app, key, action, mods); });
}

void char_cb(GLFWwindow* w, unsigned int c) {
  if (!app_of(w)) {
    ImGui_ImplGlfw_CharCallback(w, c);
    return;
  }
  guarded(w, [&](App& app) { on_unicode_char_entered(app, c); });
}

void button_cb(GLFWwindow* w, int button, int action, int mods) {
  if (!app_of(w)) {
    ImGui_ImplGlfw_MouseButtonCallback(w, button, action, mods);
    return;
  }
  guarded(w, [&](App& app) {
    double x = 0, y = 0;
    // GLFW's button event carries no position, so it is asked for here.
    glfwGetCursorPos(w, &x, &y);
    if (action == GLFW_PRESS)
      on_mouse_press_event(app, x, y, button + 1);
    else if (action == GLFW_RELEASE)
      on_mouse_release_event(app, x, y, button + 1);
  });
}

void scroll_cb(GLFWwindow* w, double xo, double yo) {
  if (!app_of(w)) {
    ImGui_ImplGlfw_ScrollCallback(w, xo, yo);
    return;
  }
  guarded(w, [&](App& app) { on_mouse_scroll_event(app, xo, yo); });
}

void cursor_cb(GLFWwindow* w, double x, double y) {
  guarded(w, [&](App& app) {
    InputState& in = app.input;
    // The first event has no earlier position and gives a zero delta instead of a jump from the
    // origin. After that, a move from x = 100 to x = 130 gives dx = 30.
    const double dx = in.have_pointer ? x - in.last_x : 0.0;
    const double dy = in.have_pointer ? y - in.last_y : 0.0;
    in.have_pointer = true;
    // Stored before dispatch and on plain moves too, so a drag starts from where the pointer was
    // last seen, even if a panel had the mouse until then.
    in.last_x = x;
    in.last_y = y;
    // Asks GLFW for the live button state, which includes presses a panel took;
    // on_mouse_drag_event sorts those out through `held`.
    const bool any_down = glfwGetMouseButton(w, GLFW_MOUSE_BUTTON_LEFT) == GLFW_PRESS ||
                          glfwGetMouseButton(w, GLFW_MOUSE_BUTTON_RIGHT) == GLFW_PRESS ||
                          glfwGetMouseButton(w, GLFW_MOUSE_BUTTON_MIDDLE) == GLFW_PRESS;
    if (any_down)
      on_mouse_drag_event(app, x, y, dx, dy);
    else
      on_mouse_position_event(app, x, y, dx, dy);
  });
}

void drop_cb(GLFWwindow* w, int count, const char** paths) {
  guarded(w, [&](App& app) {
    // GLFW owns the path array and frees it after the callback, so the paths are copied into
    // strings. Null entries are skipped.
    std::vector<std::string> list;
    for (int i = 0; i < count; ++i)
      if (paths[i]) list.emplace_back(paths[i]);
    double x = 0, y = 0;
    glfwGetCursorPos(w, &x, &y);
    on_files_dropped_event(app, x, y, list);
  });
}

}  // namespace

// GLFW keeps one callback per kind of event, so this has to run after the back end has installed
// its own, or those would take the places back. The App may be attached later, since the callbacks
// handle its absence.
void install_input_callbacks(GLFWwindow* window) {
  // These replace the back end's own callbacks (installed with it, with no
  // earlier ones to chain), and hand every event to it first.
  glfwSetKeyCallback(window, key_cb);
  glfwSetCharCallback(window, char_cb);
  glfwSetMouseButtonCallback(window, button_cb);
  glfwSetScrollCallback(window, scroll_cb);
  glfwSetCursorPosCallback(window, cursor_cb);
  glfwSetDropCallback(window, drop_cb);
}

}  // namespace tessaro
