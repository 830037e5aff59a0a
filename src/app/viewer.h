// The viewer: its one window, the frame loop, the open model's GPU meshes,
// the orbit camera and the automation switches.
//
// Sections:
//   scene basis      ZUP_TO_YUP, rot_z, spin_model_matrix, checker_rgba
//   camera           OrbitCamera (viewer_camera.cpp)
//   automation       ViewerEnv and read_viewer_env (viewer_env.cpp)
//   diagnostics      levels, ranks and the self-test summary
//   screenshot       framebuffer reads and save_screenshot (viewer_screenshot.cpp)
//   App              the viewer core (viewer.cpp)
//   window           run_viewer and the Dear ImGui context (viewer_window.cpp)
//
// Model data is in the viewer basis (Z up); the screen side is Y up and
// everything in model space is drawn through ZUP_TO_YUP.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/ui_helpers.h"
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

// ---- scene basis -----------------------------------------------------------
// (x, y, z) -> (x, z, -y): the model's Z-up basis into the screen's Y up.
const Matrix& ZUP_TO_YUP();
// Rotation by `a` radians about the model's Z axis.
Matrix rot_z(double a);
// ZUP_TO_YUP * rot_z(spin): the model matrix of a frame.
Matrix spin_model_matrix(double spin);
Vector zup_to_yup_point(const Vector& p);
// n x n RGBA8 of 8 x 8-pixel cells, (230, 200, 90) where cell column + cell
// row is even, (60, 70, 120) otherwise; rows top first.
std::vector<uint8_t> checker_rgba(int n);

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

// ---- automation --------------------------------------------------------------
// The automation and debugging switches, read once at start. Unset variables
// keep the defaults below.
struct ViewerEnv {
  int frames = 0;                                   // TESSARO_SELFTEST_FRAMES
  std::string shot;                                 // TESSARO_SELFTEST_SHOT
  bool debug_axes = false;                          // TESSARO_DEBUG_AXES
  std::optional<std::pair<double, double>> angles;  // TESSARO_SELFTEST_ANGLES
  bool effects = true;                              // TESSARO_SELFTEST_EFFECTS
  std::string lang;                                 // TESSARO_SELFTEST_LANG
  bool open_settings = false;                       // TESSARO_SELFTEST_SETTINGS
  bool open_help = false;                           // TESSARO_SELFTEST_HELP
  bool open_about = false;                          // TESSARO_SELFTEST_ABOUT
  bool provenance = false;                          // TESSARO_PROVENANCE
  std::string search;                               // TESSARO_SELFTEST_SEARCH
  std::string action;                               // TESSARO_SELFTEST_ACTION
  std::string animframe;                            // TESSARO_SELFTEST_ANIMFRAME
  std::string drop;                                 // TESSARO_SELFTEST_DROP
  std::string pan;                                  // TESSARO_SELFTEST_PAN
  int nav = 0;                                      // TESSARO_SELFTEST_NAV
  std::string keys;                                 // TESSARO_SELFTEST_KEYS
  std::string rec;                                  // TESSARO_SELFTEST_REC
  // Lines to print about values that could not be used (not a number, ...).
  std::vector<std::string> notes;
};

using EnvGetter = std::function<std::optional<std::string>(const char*)>;
// Reads every switch through `get` (the process environment by default).
ViewerEnv read_viewer_env(const EnvGetter& get = {});

// ---- diagnostics -------------------------------------------------------------
struct Diagnostic {
  std::string level;  // "error", "warn" or "info"
  std::string text;
};
// 0 error, 1 warn, 2 info, 3 anything else.
int level_rank(const std::string& level);
// "TESSARO_SELFTEST: лог модели — записей %d (ошиб. %d, пред. %d)."
std::string diagnostics_summary(const std::vector<Diagnostic>& diags);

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
// Text chunks of the automation screenshot, in order: Software, Author,
// Source, Copyright, Comment (the provenance text, UTF-8 then Base64).
std::vector<std::pair<std::string, std::string>> screenshot_texts();
std::string base64_encode(std::string_view bytes);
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

  void diag(const std::string& level, const std::string& message);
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

}  // namespace tessaro
