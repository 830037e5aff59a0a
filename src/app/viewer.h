// The viewer application: one window, the frame loop, the open model and
// its GPU meshes, and the state of every module of the viewer, grouped by
// the module that owns it.
//
// Ownership: each public member below is written only by the file its
// comment names; other code changes it through that owner's functions
// (a key that toggles a window calls open_windows.h, the automation step
// calls playback.h). The open model, its animator, the draw list and the
// diagnostics belong to App itself (viewer.cpp) and are read-only outside.
//
// Files that include this header: viewer.cpp, viewer_window.cpp,
// viewer_input.cpp, playback.cpp, recording.cpp, panel_main.cpp,
// float_windows.cpp and bars.cpp (and the panel and log pane benchmarks).
// Helpers that need one piece take that piece: ui_helpers.h the
// Toast, view_options.h the ViewOptions, core/viewer_camera.h the camera.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/bars.h"
#include "app/core/diagnostics.h"
#include "app/core/toast.h"
#include "app/core/viewer_camera.h"
#include "app/core/viewer_env.h"
#include "render/draw_list.h"
#include "app/effects_view.h"
#include "app/input_state.h"
#include "app/instance_server.h"
#include "app/log_pane.h"
#include "app/main_panel_state.h"
#include "app/open_windows.h"
#include "app/playback_state.h"
#include "app/recording.h"
#include "app/view_options.h"
#include "app/viewer_args.h"
#include "render/axes_gizmo.h"
#include "scene/browser.h"
#include "settings.h"

struct GLFWwindow;

namespace tessaro {

class Animator;
class Program;
struct Model;

class App {
 public:
  // Needs the window's GL context current; `window` outlives the App.
  App(GLFWwindow* window, const ViewerArgs& args, ViewerEnv env);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Replaces the open model (reset, load, cube fallback).
  void open_model(const std::string& path);
  // Reads the open model's effects (when it opens, and again after a
  // settings save), their diagnostics appended to the model's.
  void reload_effects();
  // The load error of something that was not opened (a dropped non-model).
  void set_load_error(std::string text) { load_error_ = std::move(text); }

  // Window callbacks: seconds since start and since the previous frame.
  void on_render(double time, double frametime);
  void on_resize(int width, int height);

  // ---- the open model (owner: viewer.cpp) ----
  const Model* model() const { return model_.get(); }
  // The open model's animator: present only for a model drawn skinned.
  Animator* animator() const { return animator_.get(); }
  const std::vector<Diagnostic>& diagnostics() const { return diagnostics_; }
  // Appends to the open model's diagnostics (the load, and the recording's
  // result).
  void diag(Level level, const std::string& message);
  const std::string& pending_path() const { return pending_path_; }
  const std::string& load_error() const { return load_error_; }
  const std::vector<DrawEntry>& gl_meshes() const { return gl_meshes_; }
  bool has_cube() const { return cube_ != nullptr; }
  const Program& skin_program() const { return *skin_prog_; }
  // Matrices the skinning palette holds (the program's `skin` length).
  int skin_len() const { return skin_len_; }

  // ---- the run (owner: viewer.cpp) ----
  GLFWwindow* window() const { return window_; }
  const ViewerEnv& env() const { return env_; }
  // TESSARO_SELFTEST_ANIMFRAME is set: the frame loop never advances.
  bool frame_pinned() const { return !env_.animframe.empty(); }
  int frames_drawn() const { return frames_; }
  double fps() const { return fps_; }

  // ---- state by owner: each member is written by the file named ----
  ViewOptions view;       // view_options.cpp
  OpenWindows windows;    // open_windows.cpp
  Toast toast;            // ui_helpers.cpp (flash, copy); the frame loop sets its clock
  ViewerCamera camera;    // core/viewer_camera.cpp (fits, pan, aspect)
  Playback playback;      // playback.cpp
  MainPanel panel;        // panel_main.cpp
  InputState input;       // viewer_input.cpp
  FolderBrowser browser;  // viewer_input.cpp (navigation); follows each opened model
  TopBar topbar;          // bars.cpp
  // Loaded by App at start (TESSARO_SELFTEST_LANG sets the language); the
  // settings window edits it.
  Settings settings;
  InstanceHandoff instance;  // instance_server.cpp (started at construction, polled each frame)
  // The modules to come, empty until they arrive.
  EffectsView effects;  // effects_view.cpp
  Recording recording;  // recording.cpp
  LogPane log_pane;     // log_pane.cpp

 private:
  void reset_scene();
  void load_path(const std::string& path);
  void set_title(const std::string& name);
  void make_cube_mesh();
  void render_model(const Matrix& model);
  void draw_ui(double time, double frametime);

  GLFWwindow* window_;
  ViewerEnv env_;
  std::unique_ptr<Program> prog_, skin_prog_, line_prog_;
  const Program* mesh_prog_ = nullptr;
  int skin_len_ = 0;

  std::shared_ptr<Model> model_;
  std::unique_ptr<Animator> animator_;
  std::vector<DrawEntry> gl_meshes_;
  std::unique_ptr<GLMesh> cube_;
  std::string pending_path_;
  std::string load_error_;
  std::vector<Diagnostic> diagnostics_;

  AxesGizmo axes_;
  double fps_ = 0.0;
  int frames_ = 0;
  bool closing_ = false;
};

}  // namespace tessaro
