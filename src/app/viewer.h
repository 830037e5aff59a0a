// The viewer: its one window, the frame loop, the open model's GPU meshes.
// The GL-free rules it applies (camera, automation switches, diagnostics,
// texts) are in app/core.
//
// Sections:
//   screenshot       framebuffer reads and save_screenshot (viewer_screenshot.cpp)
//   App              the viewer core (viewer.cpp)
//   window           run_viewer and the Dear ImGui context (viewer_window.cpp)
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/camera.h"
#include "app/core/diagnostics.h"
#include "app/core/toast.h"
#include "app/core/viewer_env.h"
#include "app/viewer_input.h"
#include "formats/pw_math.h"
#include "scene/animator.h"
#include "scene/browser.h"
#include "settings.h"

struct GLFWwindow;

namespace tessaro {

struct Model;
class GLMesh;
class Program;

// n x n RGBA8 of 8 x 8-pixel cells, (230, 200, 90) where cell column + cell
// row is even, (60, 70, 120) otherwise; rows top first (the cube's texture).
std::vector<uint8_t> checker_rgba(int n);

// ---- screenshot ----------------------------------------------------------------
// The window's picture, RGB 8 bits a channel, rows top first.
struct FrameImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
};
// Reads the default framebuffer's back buffer, resolving multisampling
// first (blit into a single-sample framebuffer). Throws std::runtime_error
// when the read fails. Needs the window's GL context current.
FrameImage read_framebuffer(int width, int height);
// Writes the screenshot PNG; prints its status line and never throws.
void save_screenshot(const std::string& path, int width, int height);

// ---- App -----------------------------------------------------------------------
struct ViewerArgs {
  std::string path;  // the model to open; empty for the cube
};

// One entry of the draw list: a mesh that reached the GPU.
struct DrawEntry {
  std::unique_ptr<GLMesh> mesh;
  std::string alpha_mode;  // "opaque" or "blend"
  bool two_sided = false;
  float diffuse_alpha = 1.0f;
};

// The stable draw order: opaque meshes first, then blended, each in file order
// (modes other than "blend" count as opaque).
void sort_draw_entries(std::vector<DrawEntry>& entries);

class App {
 public:
  // Needs the window's GL context current; `window` outlives the App.
  App(GLFWwindow* window, const ViewerArgs& args, ViewerEnv env);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Replaces the open model (reset, load, cube fallback).
  void open_model(const std::string& path);
  void reset_scene();
  void load_path(const std::string& path);

  void diag(Level level, const std::string& message);
  void set_title(const std::string& name);
  // center in model space (Z up), radius in model units.
  void fit_camera(const Vector& center, double radius);
  void build_axes(double length);
  void render_axes(const Matrix& model);
  void render_model(const Matrix& model);
  void draw_ui(double time, double frametime);

  // Window callbacks: seconds since start and since the previous frame.
  void on_render(double time, double frametime);
  void on_resize(int width, int height);

  // ---- state the panels read ----
  const Model* model() const { return model_.get(); }
  const std::vector<Diagnostic>& diagnostics() const { return diagnostics_; }
  const std::string& pending_path() const { return pending_path_; }
  const std::string& load_error() const { return load_error_; }
  const std::vector<DrawEntry>& gl_meshes() const { return gl_meshes_; }
  bool has_cube() const { return cube_ != nullptr; }
  OrbitCamera& camera() { return camera_; }
  Settings settings;  // loaded at start; TESSARO_SELFTEST_LANG replaces its language
  const OrbitCamera& camera() const { return camera_; }
  // The open model's animator: present only for a model drawn skinned.
  Animator* animator() const { return animator_.get(); }
  const ViewerEnv& env() const { return env_; }
  // TESSARO_SELFTEST_ANIMFRAME is set: the frame loop never advances.
  bool frame_pinned() const { return !env_.animframe.empty(); }
  const Program& skin_program() const { return *skin_prog_; }
  Toast toast;                  // the main panel's confirmation line
  bool show_settings = false;   // settings window
  bool show_about = false;      // About window
  bool show_help = false;       // keyboard shortcuts window
  bool show_log_pane = true;    // the log pane
  bool show_debug_raw = false;  // diagnostics also in a selectable field
  std::string settings_msg;     // message line of the settings window
  bool rotate = true;           // auto-spin
  double spin = 0.0;            // auto-spin angle, radians
  bool show_axes = false;       // the axes gizmo
  bool playing = true;          // playback flag (animation playback)
  double pan_radius = 4.0;      // pan step scale (input)

  // ---- input and navigation ----
  FolderBrowser browser;         // the models beside the open one
  InputState input;              // held buttons, pointer, self-test progress
  bool nav_open = false;         // the navigation list is open
  bool show_effects = true;      // effects are drawn
  bool show_provenance = false;  // the About window shows the provenance summary
  // The load error of something that was not opened (a dropped non-model).
  void set_load_error(std::string text) { load_error_ = std::move(text); }
  GLFWwindow* window() const { return window_; }

  double now = 0.0;
  double fps = 0.0;
  int skin_len() const { return skin_len_; }
  int frames_drawn() const { return frames_; }

 private:
  void make_cube_mesh();
  // TESSARO_SELFTEST_ACTION and TESSARO_SELFTEST_ANIMFRAME on a new animator.
  void apply_selftest_animation();
  void release_axes();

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

  OrbitCamera camera_;
  double axes_length_ = 1.0;
  unsigned axes_vao_ = 0, axes_vbo_ = 0;
  int frames_ = 0;
  bool closing_ = false;
};

// ---- window ------------------------------------------------------------------
// Creates the Dear ImGui context for `window`, loads the interface font
// (18 px) into its atlas, then starts the GLFW and OpenGL3 back ends.
// Returns the font's one-line description.
std::string create_ui_context(GLFWwindow* window);
void destroy_ui_context();
// Opens the window, runs the frame loop until it closes; returns the exit code.
int run_viewer(const ViewerArgs& args);
// The program: a command-line tool when one is asked for, else the viewer.
// `args` are the arguments after the program's name, UTF-8.
int app_main(const std::vector<std::string>& args);
// The same with a C argument vector whose strings are UTF-8.
int app_main(int argc, char** argv);

}  // namespace tessaro
