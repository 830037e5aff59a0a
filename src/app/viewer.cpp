// The viewer core: construction, opening a model, the frame loop and the
// model passes.
//
// Sections:
//   helpers         checker_rgba, draw order
//   construction    App::App, ~App
//   opening         open_model, reset_scene, load_path
//   drawing         on_render, render_model, axes, draw_ui, camera fit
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
#include "app/panel_main.h"
#include "app/playback.h"
#include "brand.h"
#include "formats/repr.h"
#include "i18n.h"
#include "platform/console.h"
#include "platform/format.h"
#include "platform/lookup.h"
#include "render/gl_mesh.h"
#include "render/shaders.h"
#include "scene/model.h"

namespace tessaro {

// ---- helpers -------------------------------------------------------------------
std::vector<uint8_t> checker_rgba(int n) {
  if (n <= 0) return {};
  std::vector<uint8_t> px(size_t(n) * size_t(n) * 4);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      uint8_t* p = &px[(size_t(y) * size_t(n) + size_t(x)) * 4];
      const bool even = (x / 8 + y / 8) % 2 == 0;
      p[0] = even ? 230 : 60;
      p[1] = even ? 200 : 70;
      p[2] = even ? 90 : 120;
      p[3] = 255;
    }
  return px;
}

void sort_draw_entries(std::vector<DrawEntry>& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const DrawEntry& a, const DrawEntry& b) {
    auto key = [](const DrawEntry& e) { return e.alpha_mode == "blend" ? 2 : 0; };
    return key(a) < key(b);
  });
}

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
  axes_length_ = 1.0;

  if (env_.angles) {
    camera_.angle_x = env_.angles->first;
    camera_.angle_y = env_.angles->second;
  }
  int w = 0, h = 0;
  glfwGetFramebufferSize(window_, &w, &h);
  if (w > 0 && h > 0) camera_.aspect = double(w) / double(h);
  rotate = true;
  spin = 0.0;
  show_axes = env_.debug_axes;
  show_effects = env_.effects;
  show_provenance = env_.provenance;
  show_settings = env_.open_settings;
  show_help = env_.open_help;
  show_about = env_.open_about;
  nav_open = env_.search.find_first_not_of(" \t\r\n") != std::string::npos;

  mesh_prog_ = prog_.get();
  playing = true;

  settings = Settings::load();
  set_lang(settings.lang);
  if (!env_.lang.empty()) {
    settings.lang = env_.lang;
    set_lang(env_.lang);
  }

  if (!pending_path_.empty()) load_path(pending_path_);
  if (gl_meshes_.empty()) make_cube_mesh();
}

App::~App() {
  reset_scene();
  release_axes();
}

void App::make_cube_mesh() {
  const std::vector<uint8_t> px = checker_rgba(64);
  cube_ = std::make_unique<GLMesh>(make_cube(*prog_, 1.5f, RgbaView{64, 64, px.data()}));
}

// ---- opening ---------------------------------------------------------------------
void App::open_model(const std::string& path) {
  reset_scene();
  pending_path_ = path;
  spin = 0.0;
  rotate = true;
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
    model_ = std::make_shared<Model>(load_model(path));
  } catch (const std::exception& e) {
    load_error_ = e.what();
    print_line(format("TESSARO: не загружено '%s': %s", path.c_str(), repr_exception(e).c_str()));
    model_.reset();
    return;
  }
  const Model& m = *model_;

  // Skinned when the skeleton has bones and the palette uniform holds them
  // all; a larger skeleton is drawn static, without animation.
  const size_t bones = m.skeleton ? m.skeleton->bones.size() : 0;
  bool skinned = bones > 0;
  if (bones > size_t(skin_len_)) {
    print_line(format("TESSARO WARN: костей %zu > лимита шейдера %d — рисую статикой без анимации.", bones,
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
      print_line(
          format("TESSARO: меш '%s' не загружен в GL: %s", md.name.c_str(), repr_exception(e).c_str()));
      diag(Level::error, format("Меш '%s' не загружен в GL: %s", md.name.c_str(), repr_exception(e).c_str()));
    }
    if (!md.tex_rgba) {
      const std::string tex = md.tex_name.empty() ? "<пусто>" : md.tex_name;
      diag(Level::warn, format("Текстура не найдена: '%s' (меш '%s') — рисуется base_color.", tex.c_str(),
                               md.name.c_str()));
    }
  }
  sort_draw_entries(gl_meshes_);

  const Vector lo(m.aabb_min[0], m.aabb_min[1], m.aabb_min[2]);
  const Vector hi(m.aabb_max[0], m.aabb_max[1], m.aabb_max[2]);
  fit_camera((lo + hi) * 0.5, (hi - lo).length() / 2);

  std::string anim_suffix;
  if (skinned) {
    animator_ = std::make_unique<Animator>(*m.skeleton, m.manifest ? &*m.manifest : nullptr);
    autoselect_action(*animator_);
    apply_selftest_animation();
    rotate = false;
    if (const Clip* clip = animator_->clip()) {
      const AnimAction& a = animator_->actions()[size_t(animator_->current())];
      anim_suffix = format(" · [%s] %lld кадр.", a.name.c_str(), static_cast<long long>(clip->nframes));
    } else {
      const size_t actions = animator_->actions().size();
      const std::string of = actions ? format(" из %zu действий", actions) : std::string();
      diag(actions ? Level::warn : Level::info,
           format("Скелет есть (%zu костей), но нет проигрываемого клипа%s — rest-поза.", bones, of.c_str()));
    }
    fit_camera_to_pose(*this);
  } else if (m.manifest) {
    diag(Level::info, "Есть .smd, но модель без пригодного скелета — статичный показ.");
  }

  diag(Level::info,
       format("%s · верш.%zu · тр.%zu · частей %zu · костей %zu%s", last_component(m.ski_path).c_str(),
              m.vertex_count(), m.triangle_count(), m.meshes.size(), bones, anim_suffix.c_str()));

  set_title(last_component(m.source_path.empty() ? m.ski_path : m.source_path));

  try {
    browser.set_current(m.source_path.empty() ? path : m.source_path);
  } catch (const std::exception& e) {
    print_line("TESSARO: навигация не построена: " + repr_exception(e));
  }

  for (const Warning& w : m.warnings) {
    print_line("TESSARO " + level_label(w.level) + ": " + w.text);
    diag(w.level, w.text);
  }
}

void App::apply_selftest_animation() {
  // Automation picks an action or pins a frame; a value that is not a whole
  // number, or an index outside the list, leaves the automatic choice.
  if (!env_.action.empty()) {
    if (auto idx = env_whole_number(env_.action);
        idx && *idx >= 0 && *idx < (long long)animator_->actions().size())
      animator_->set_action(int(*idx));
  }
  if (!env_.animframe.empty()) {
    if (auto frame = env_whole_number(env_.animframe)) {
      playing = false;
      animator_->set_frame(double(*frame));
    }
  }
}

// ---- drawing -------------------------------------------------------------------------
void App::on_resize(int width, int height) {
  if (width > 0 && height > 0) camera_.aspect = double(width) / double(height);
}

void App::on_render(double time, double frametime) {
  if (closing_) return;
  // Self-test steps: drop, pan, navigation and keys (recording joins them
  // with its module).
  input_selftest_steps(*this);

  int fb_w = 0, fb_h = 0;
  glfwGetFramebufferSize(window_, &fb_w, &fb_h);
  glViewport(0, 0, fb_w, fb_h);
  glClearColor(0.12f, 0.12f, 0.13f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  // Engine meshes wind their outside faces clockwise.
  glFrontFace(GL_CW);

  playback_step(*this, frametime);

  const Program& frame_prog = gl_meshes_.empty() ? *prog_ : *mesh_prog_;
  frame_prog.set_mat4("m_proj", camera_.projection_matrix().to_gl());
  frame_prog.set_mat4("m_view", camera_.view_matrix().to_gl());

  if (rotate) spin += frametime * 0.6;
  const Matrix model = spin_model_matrix(spin);

  if (!gl_meshes_.empty()) {
    render_model(model);
  } else if (cube_) {
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glDepthMask(GL_TRUE);
    prog_->set_float("mat_alpha", 1.0f);
    cube_->render(model);
  }
  if (show_axes) render_axes(model);

  draw_ui(time, frametime);

  ++frames_;
  // A self-test run whose window is closed before its frame count ends the
  // same way, so a run driven by real input reports what it reached.
  if (env_.frames > 0 && (frames_ >= env_.frames || glfwWindowShouldClose(window_))) {
    if (!env_.shot.empty()) save_screenshot(env_.shot, fb_w, fb_h);
    print_line(format("TESSARO_SELFTEST: отрисовано %d кадров без ошибок.", frames_));
    print_line(diagnostics_summary(diagnostics_));
    print_line(camera_readout(*this));
    closing_ = true;
    glfwSetWindowShouldClose(window_, GLFW_TRUE);
  }
}

void App::render_model(const Matrix& model) {
  const Program& p = *mesh_prog_;
  // Opaque pass: depth on, culling on except around two-sided meshes.
  glDisable(GL_BLEND);
  glEnable(GL_DEPTH_TEST);
  glDepthMask(GL_TRUE);
  glEnable(GL_CULL_FACE);
  bool culling = true;
  p.set_float("mat_alpha", 1.0f);
  bool any_blend = false;
  for (const DrawEntry& e : gl_meshes_) {
    if (e.alpha_mode == "blend") {
      any_blend = true;
      continue;
    }
    if (e.two_sided == culling) {
      culling = !e.two_sided;
      culling ? glEnable(GL_CULL_FACE) : glDisable(GL_CULL_FACE);
    }
    e.mesh->render(model);
  }
  if (!culling) glEnable(GL_CULL_FACE);
  if (!any_blend) return;

  // Blend pass: file order, no depth writes, no culling.
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDepthMask(GL_FALSE);
  glDisable(GL_CULL_FACE);
  for (const DrawEntry& e : gl_meshes_) {
    if (e.alpha_mode != "blend") continue;
    p.set_float("mat_alpha", e.diffuse_alpha);
    e.mesh->render(model);
  }
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
}

void App::release_axes() {
  if (axes_vao_) glDeleteVertexArrays(1, &axes_vao_);
  if (axes_vbo_) glDeleteBuffers(1, &axes_vbo_);
  axes_vao_ = axes_vbo_ = 0;
}

void App::build_axes(double length) {
  release_axes();
  axes_length_ = length;
  const float L = float(std::max(length, 0.001));
  // Position then colour, two vertices a segment: +X red, +Y green, +Z blue.
  const float v[6][6] = {
      {0, 0, 0, 1.0f, 0.15f, 0.15f}, {L, 0, 0, 1.0f, 0.15f, 0.15f}, {0, 0, 0, 0.15f, 1.0f, 0.15f},
      {0, L, 0, 0.15f, 1.0f, 0.15f}, {0, 0, 0, 0.3f, 0.5f, 1.0f},   {0, 0, L, 0.3f, 0.5f, 1.0f},
  };
  glGenVertexArrays(1, &axes_vao_);
  glGenBuffers(1, &axes_vbo_);
  glBindVertexArray(axes_vao_);
  glBindBuffer(GL_ARRAY_BUFFER, axes_vbo_);
  glBufferData(GL_ARRAY_BUFFER, sizeof v, v, GL_STATIC_DRAW);
  const GLint pos = line_prog_->attribute("in_position");
  const GLint col = line_prog_->attribute("in_color");
  if (pos >= 0) {
    glEnableVertexAttribArray(GLuint(pos));
    glVertexAttribPointer(GLuint(pos), 3, GL_FLOAT, GL_FALSE, 24, nullptr);
  }
  if (col >= 0) {
    glEnableVertexAttribArray(GLuint(col));
    glVertexAttribPointer(GLuint(col), 3, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<const void*>(size_t(12)));
  }
  glBindVertexArray(0);
}

void App::render_axes(const Matrix& model) {
  if (!axes_vao_) build_axes(axes_length_);
  line_prog_->set_mat4("m_proj", camera_.projection_matrix().to_gl());
  line_prog_->set_mat4("m_view", camera_.view_matrix().to_gl());
  line_prog_->set_mat4("m_model", model.to_gl());
  GLboolean depth_writes = GL_TRUE;
  glGetBooleanv(GL_DEPTH_WRITEMASK, &depth_writes);
  glDepthMask(GL_FALSE);
  glDisable(GL_DEPTH_TEST);
  glBindVertexArray(axes_vao_);
  glDrawArrays(GL_LINES, 0, 6);
  glBindVertexArray(0);
  glEnable(GL_DEPTH_TEST);
  glDepthMask(depth_writes);
}

void App::fit_camera(const Vector& center, double radius) {
  camera_.target = zup_to_yup_point(center);
  const double r = std::max(radius, 0.001);
  pan_radius = r;
  build_axes(1.3 * r);
  const double half_fov = camera_.fov * 3.14159265358979323846 / 360.0;
  const double d = r / std::max(std::sin(half_fov), 0.001);
  camera_.radius = 1.25 * d;
  camera_.near_plane = std::max(0.01 * d, 0.001);
  camera_.far_plane = 20 * d;
}

void App::draw_ui(double time, double frametime) {
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplGlfw_NewFrame();
  ImGui::NewFrame();
  now = time;
  fps = frametime > 0 ? 1.0 / frametime : 0.0;
  // The top bar, log pane, windows and status bar join the main panel here
  // as their modules arrive, in that order around it.
  draw_main_panel(*this);
  ImGui::Render();
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

}  // namespace tessaro
