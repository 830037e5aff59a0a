// The viewer core: construction, opening a model, the frame loop and the
// model passes.
//
// Sections:
//   construction    App::App, ~App
//   opening         open_model, reset_scene, load_path
//   drawing         on_render, render_model, draw_ui
#include "app/viewer.h"

#include <epoxy/gl.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/core/start_action.h"
#include "app/float_windows.h"
#include "app/panel_main.h"
#include "app/playback.h"
#include "app/recording.h"
#include "app/viewer_args.h"
#include "app/viewer_input.h"
#include "app/viewer_screenshot.h"
#include "brand.h"
#include "formats/repr.h"
#include "i18n.h"
#include "logbuf.h"
#include "platform/console.h"
#include "platform/format.h"
#include "platform/lookup.h"
#include "platform/replace_file.h"
#include "render/gl_mesh.h"
#include "render/shaders.h"
#include "scene/model.h"

namespace tessaro {

namespace {

// TESSARO_SELFTEST_LOG: the log's text() into `path` at the run's end.
// Everything printed so far, the run's last lines included, is in the
// buffer once the tees have passed it on.
void write_selftest_log(const std::string& path) {
  log_sync();
  const std::string err = replace_file(path, LOG.text());
  if (!err.empty()) print_line(Level::error, "TESSARO_SELFTEST: лог не записан: " + err);
}

}  // namespace

// ---- construction --------------------------------------------------------------
App::App(GLFWwindow* window, const ViewerArgs& args, ViewerEnv env) : window_(window), env_(std::move(env)) {
  // The Dear ImGui context exists already (create_ui_context, before the
  // window's callbacks are installed).
  pending_path_ = args.path;
  for (const std::string& note : env_.notes) print_line(note);

  prog_ = std::make_unique<Program>(MESH_VERT, MESH_FRAG);
  skin_prog_ = std::make_unique<Program>(SKIN_VERT, MESH_FRAG);
  line_prog_ = std::make_unique<Program>(LINE_VERT, LINE_FRAG);
  skin_len_ = skin_prog_->uniform_array_length("skin");

  if (env_.angles) set_camera_angles(camera, env_.angles->first, env_.angles->second);
  int w = 0, h = 0;
  glfwGetFramebufferSize(window_, &w, &h);
  set_camera_aspect(camera, w, h);
  start_view(view, env_);
  if (std::string err = effects_init(effects); !err.empty())
    print_line("TESSARO: эффекты не рисуются: " + err);
  start_windows(windows, env_);
  start_topbar(topbar, env_);

  mesh_prog_ = prog_.get();

  settings = Settings::load();
  set_lang(settings.lang);
  if (!env_.lang.empty()) {
    settings.lang = env_.lang;
    set_lang(env_.lang);
  }

  if (!pending_path_.empty()) load_path(pending_path_);
  if (gl_meshes_.empty()) make_cube_mesh();
  start_instance(instance, settings);
}

App::~App() {
  // A window closed during a recording leaves no file.
  record_interrupt(*this);
  reset_scene();
  effects_release(effects);
}

void App::make_cube_mesh() {
  // The cube stands at the origin, wherever the last model was.
  set_spin_center(camera, Vector(0, 0, 0));
  const std::vector<uint8_t> px = checker_rgba(64);
  cube_ = std::make_unique<GLMesh>(make_cube(*prog_, 1.5f, RgbaView{64, 64, px.data()}));
}

// ---- opening ---------------------------------------------------------------------
void App::open_model(const std::string& path) {
  // The frames so far show the model being closed: that recording ends here.
  record_interrupt(*this);
  reset_scene();
  pending_path_ = path;
  restart_spin(view);
  load_path(path);
  if (gl_meshes_.empty()) make_cube_mesh();
}

void App::reset_scene() {
  for (DrawEntry& e : gl_meshes_)
    if (e.mesh) e.mesh->release();
  gl_meshes_.clear();
  if (cube_) {
    cube_->release();
    cube_.reset();
  }
  effects_reset(effects);
  animator_.reset();
  model_.reset();
  mesh_prog_ = prog_.get();
  load_error_.clear();
  diagnostics_.clear();
}

void App::diag(Level level, const std::string& message) { diagnostics_.push_back({level, message}); }

void App::set_title(const std::string& name) { glfwSetWindowTitle(window_, window_title(name).c_str()); }

void App::load_path(const std::string& path) {
  try {
    // Textures beyond what this GPU takes are refused from their headers.
    GLint max_side = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_side);
    ModelLoadLimits limits;
    if (max_side > 0) limits.texture.max_side = int(max_side);
    model_ = std::make_shared<Model>(load_model(path, limits));
  } catch (const std::exception& e) {
    load_error_ = error_text(e);
    // Joined, not formatted: a failure's text may hold a NUL byte.
    print_line(Level::error, "TESSARO: не загружено '" + path + "': " + repr_exception(e));
    model_.reset();
    return;
  }
  const Model& m = *model_;

  // Skinned when the skeleton has bones and the palette uniform holds them
  // all; a larger skeleton is drawn static, without animation.
  const size_t bones = m.skeleton ? m.skeleton->bones.size() : 0;
  bool skinned = bones > 0;
  if (bones > size_t(skin_len_)) {
    print_line(Level::warn,
               format("TESSARO WARN: костей %zu > лимита шейдера %d — рисую статикой без анимации.", bones,
                      skin_len_));
    diag(Level::error,
         format("Костей %zu > лимита шейдера %d — модель без скиннинга/анимации.", bones, skin_len_));
    skinned = false;
  }
  mesh_prog_ = skinned ? skin_prog_.get() : prog_.get();

  for (const MeshData& md : m.meshes) {
    try {
      auto mesh = std::make_unique<GLMesh>(mesh_from_data(*mesh_prog_, md, skinned));
      gl_meshes_.push_back({std::move(mesh), md.alpha_mode, md.two_sided, md.diffuse_alpha});
    } catch (const std::exception& e) {
      print_line(Level::error, format("TESSARO: меш '%s' не загружен в GL: %s", md.name.c_str(),
                                      repr_exception(e).c_str()));
      diag(Level::error, format("Меш '%s' не загружен в GL: %s", md.name.c_str(), repr_exception(e).c_str()));
    }
    if (!md.tex_rgba) {
      const std::string tex = md.tex_name.empty() ? "<пусто>" : md.tex_name;
      diag(Level::warn, format("Текстура не найдена: '%s' (меш '%s') — рисуется base_color.", tex.c_str(),
                               md.name.c_str()));
    }
  }
  sort_draw_entries(gl_meshes_);

  fit_camera_to_box(camera, m);

  std::string anim_suffix;
  if (skinned) {
    animator_ = std::make_unique<Animator>(*m.skeleton, m.manifest ? &*m.manifest : nullptr);
    autoselect_action(*animator_);
    apply_selftest_animation(*this);
    stop_spin(view);
    if (const Clip* clip = animator_->clip()) {
      const AnimAction& a = animator_->actions()[size_t(animator_->current())];
      anim_suffix = format(" · [%s] %lld кадр.", a.name.c_str(), static_cast<long long>(clip->nframes));
    } else {
      const size_t actions = animator_->actions().size();
      const std::string of = actions ? format(" из %zu действий", actions) : std::string();
      diag(actions ? Level::warn : Level::info,
           format("Скелет есть (%zu костей), но нет проигрываемого клипа%s — rest-поза.", bones, of.c_str()));
    }
    fit_camera_to_pose(camera, m, *animator_);
  } else if (m.manifest) {
    diag(Level::info, "Есть .smd, но модель без пригодного скелета — статичный показ.");
  }

  diag(Level::info,
       format("%s · верш.%zu · тр.%zu · частей %zu · костей %zu%s", last_component(m.ski_path).c_str(),
              m.vertex_count(), m.triangle_count(), m.meshes.size(), bones, anim_suffix.c_str()));

  set_title(last_component(m.source_path.empty() ? m.ski_path : m.source_path));

  follow_opened_model(browser, m.source_path.empty() ? path : m.source_path);

  for (const Warning& w : m.warnings) {
    print_line(w.level, "TESSARO " + level_label(w.level) + ": " + w.text);
    diag(w.level, w.text);
  }
  reload_effects();
}

void App::reload_effects() {
  for (const Warning& w : load_model_effects(effects, model_.get(), animator_.get(), settings))
    diag(w.level, w.text);
}

// ---- drawing -------------------------------------------------------------------------
void App::on_resize(int width, int height) { set_camera_aspect(camera, width, height); }

void App::on_render(double time, double frametime) {
  if (closing_) return;
  // A second launch's model, opened between two frames like a drop.
  if (const std::string handed = poll_instance(instance); !handed.empty()) {
    open_model(handed);
    bring_to_front(window_);
  }
  // Self-test steps: drop, pan, navigation, keys, then recording.
  input_selftest_steps(*this);
  record_selftest_step(*this);

  int fb_w = 0, fb_h = 0;
  glfwGetFramebufferSize(window_, &fb_w, &fb_h);
  begin_scene_frame(fb_w, fb_h);

  playback_step(*this, frametime);

  const Program& frame_prog = gl_meshes_.empty() ? *prog_ : *mesh_prog_;
  frame_prog.set_mat4("m_proj", camera.orbit.projection_matrix().to_gl());
  frame_prog.set_mat4("m_view", camera.orbit.view_matrix().to_gl());

  advance_spin(view, frametime);
  const Matrix model = model_matrix(camera, view.spin);

  if (!gl_meshes_.empty()) {
    render_model(model);
  } else if (cube_) {
    render_cube(*prog_, *cube_, model);
  }
  if (view.show_axes)
    axes_.render(*line_prog_, camera.axes_length, camera.orbit.projection_matrix(),
                 camera.orbit.view_matrix(), model);
  if (view.show_effects)
    render_effects(effects, model, frametime, camera.orbit.view_matrix(), camera.orbit.projection_matrix(),
                   animator_.get());

  // The recording reads the frame now: the view is complete and the
  // interface is not drawn yet.
  if (recording_active(*this)) record_tick(*this, fb_w, fb_h);

  draw_ui(time, frametime);

  ++frames_;
  // A self-test run whose window is closed before its frame count ends the
  // same way, so a run driven by real input reports what it reached.
  if (env_.frames > 0 && (frames_ >= env_.frames || glfwWindowShouldClose(window_))) {
    record_interrupt(*this);
    if (!env_.shot.empty()) save_screenshot(env_.shot, fb_w, fb_h);
    print_line(format("TESSARO_SELFTEST: отрисовано %d кадров без ошибок.", frames_));
    print_line(diagnostics_summary(diagnostics_));
    print_line(camera_readout(*this));
    if (!env_.log.empty()) write_selftest_log(env_.log);
    closing_ = true;
    glfwSetWindowShouldClose(window_, GLFW_TRUE);
  }
}

void App::render_model(const Matrix& model) { render_model_passes(*mesh_prog_, gl_meshes_, model); }

void App::draw_ui(double time, double frametime) {
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplGlfw_NewFrame();
  ImGui::NewFrame();
  toast.now = time;
  fps_ = frametime > 0 ? 1.0 / frametime : 0.0;
  // The interface pass, in this order: top bar, main panel, log pane, the
  // windows, status bar.
  draw_topbar(*this);
  draw_main_panel(*this);
  draw_log_pane(log_pane, view.show_log_pane, toast);
  draw_float_windows(*this);
  draw_statbar(*this);
  ImGui::Render();
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

}  // namespace tessaro
