// Pictures of a model without a window (see still.h).
#include "headless/still.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <stdexcept>

#include "app/core/effect_rows.h"
#include "app/core/pose_box.h"
#include "app/core/start_action.h"
#include "app/core/viewer_camera.h"
#include "platform/lookup.h"
#include "render/draw_list.h"
#include "render/gfx/effect_passes.h"
#include "render/gfx/gfx_renderers.h"
#include "render/gl_mesh.h"
#include "render/shaders.h"
#include "scene/animator.h"
#include "scene/effects.h"
#include "scene/gfx_loader.h"
#include "scene/model.h"
#include "settings.h"

namespace tessaro {

// Draws a model offscreen and hands the pixels to the caller frame by frame. A render loads the
// model, builds its meshes, aims the camera, poses the clip and brings the effects to the same
// moment; only then does the plan callback choose how many frames to draw, and the take callback
// receives them in turn. A single picture runs the same path with a plan of one. The list of files
// read keeps first-seen order and drops empty paths, and gains the effect documents once those are
// loaded. Programs and effect renderers are shared between calls.
std::vector<std::string> files_read_by(const Model& m) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  auto add = [&](const std::string& p) {
    if (!p.empty() && seen.insert(p).second) out.push_back(p);
  };
  add(m.source_path);
  if (m.ecm) add(m.ecm->path);
  if (m.manifest) {
    add(m.manifest->filepath);
    for (const Action& a : m.manifest->actions) add(m.manifest->resolve_stck(a));
  }
  add(m.ski_path);
  add(m.bon_path);
  for (const MeshData& md : m.meshes) add(md.tex_path);
  return out;
}

StillRenderer::StillRenderer() {
  prog_ = std::make_unique<Program>(MESH_VERT, MESH_FRAG);
  skin_prog_ = std::make_unique<Program>(SKIN_VERT, MESH_FRAG);
  // The array length the shader declares. It is both the limit for skinning a skeleton and the
  // number of matrices uploaded for a frame.
  skin_len_ = skin_prog_->uniform_array_length("skin");
  try {
    particles_ = std::make_unique<ParticleRenderer>();
    meshes_ = std::make_unique<GfxMeshRenderer>();
  } catch (const std::exception&) {
    // The two are dropped together because the drawing step needs the pair: render_frames prepares
    // effects only when both exist.
    particles_.reset();
    meshes_.reset();
  }
}

// Defined here, where the owned types are complete. The header only forward-declares them, and
// unique_ptr cannot delete an incomplete type.
StillRenderer::~StillRenderer() = default;

Still StillRenderer::render(const std::string& model_path, const StillOptions& o) {
  Still still;
  still.info = render_frames(
      model_path, o, [](const StillInfo&, double, double) { return 1; },
      [&](int, RgbaImage&& image) { still.image = std::move(image); });
  return still;
}

StillInfo StillRenderer::render_frames(const std::string& model_path, const StillOptions& o,
                                       const PlanFn& plan, const TakeFn& take) {
  const Model m = load_model(model_path);

  // Skinned exactly when the window would skin it.
  const size_t bones = m.skeleton ? m.skeleton->bones.size() : 0;
  // A skeleton with even one bone more than the shader array holds is drawn unskinned. No animator
  // is made for it then, so asking for an action by name fails as it does for a model without
  // bones.
  const bool skinned = bones > 0 && bones <= size_t(skin_len_);
  const Program& mesh_prog = skinned ? *skin_prog_ : *prog_;

  ViewerCamera camera;
  if (o.angles) set_camera_angles(camera, o.angles->first, o.angles->second);
  set_camera_aspect(camera, o.width, o.height);

  std::vector<DrawEntry> entries;
  for (const MeshData& md : m.meshes) {
    try {
      entries.push_back({std::make_unique<GLMesh>(mesh_from_data(mesh_prog, md, skinned)), md.alpha_mode,
                         md.two_sided, md.diffuse_alpha});
    } catch (const std::exception&) {
      // Left out, as the window leaves it out.
    }
  }
  sort_draw_entries(entries);
  fit_camera_to_box(camera, m);

  StillInfo info;
  info.model_name = stem(last_component(m.source_path.empty() ? m.ski_path : m.source_path));
  info.meshes = m.meshes.size();
  info.vertices = m.vertex_count();
  info.triangles = m.triangle_count();
  info.bones = bones;
  info.actions = m.manifest ? m.manifest->actions.size() : 0;
  info.files_read = files_read_by(m);

  std::unique_ptr<Animator> anim;
  if (skinned) {
    anim = std::make_unique<Animator>(*m.skeleton, m.manifest ? &*m.manifest : nullptr);
    autoselect_action(*anim);
    if (!o.action.empty()) {
      const std::vector<std::string> names = anim->action_names();
      // The lookup needs an exact match, and the position found is used as the action's index, so
      // action_names() has to list actions in the animator's own order.
      const auto it = std::find(names.begin(), names.end(), o.action);
      if (it == names.end()) throw std::invalid_argument("нет действия '" + o.action + "'");
      anim->set_action(int(it - names.begin()));
    }
    // The clip is moved only by set_frame from here on, so the pose depends on the frame number
    // and not on elapsed time.
    anim->playing = false;
    anim->set_frame(double(o.frame.value_or(0)));
    fit_camera_to_pose(camera, m, *anim);
    if (anim->current() >= 0 && anim->clip()) info.action = anim->actions()[size_t(anim->current())].name;
  } else if (!o.action.empty()) {
    throw std::invalid_argument("нет действия '" + o.action + "': модель без анимации");
  }

  // Effects: the group prewarms its always-on effects by 0.8 s; the start
  // action's events are switched on as on the window's first frame and
  // advanced to the pictured frame's time.
  std::unique_ptr<EffectGroup> fx;
  if (o.effects && m.ecm && particles_ && meshes_ && (!m.ecm->gfx.empty() || !m.ecm->act_gfx.empty())) {
    const std::string doc = m.ecm->path.empty() ? m.source_path : m.ecm->path;
    try {
      std::vector<Warning> ignored;
      const std::vector<ResolvedEffect> effects =
          load_effects(&*m.ecm, doc, &ignored, Settings::load().gfx_root);
      // Different effects may share one document, so each path is looked up before it is added.
      // The list has to stay complete: the thumbnail tool stores it in the picture and checks the
      // time of each file in it.
      for (const ResolvedEffect& r : effects)
        if (!r.gfx_path.empty() &&
            std::find(info.files_read.begin(), info.files_read.end(), r.gfx_path) == info.files_read.end())
          info.files_read.push_back(r.gfx_path);
      if (!effects.empty()) fx = std::make_unique<EffectGroup>(effects, m.skeleton ? &*m.skeleton : nullptr);
    } catch (const std::exception&) {
      fx.reset();  // the window draws the model without them too
    }
    if (fx) {
      std::string clip;
      if (anim && anim->current() >= 0) clip = anim->actions()[size_t(anim->current())].name;
      int prev_act = -1;
      double prev_frame = 0.0;
      sync_effect_acts(*fx, clip, anim ? anim->current() : -1, anim ? anim->frame() : 0.0, {}, prev_act,
                       prev_frame);
      const double fps = anim && anim->fps() > 0 ? anim->fps() : 30.0;
      const double seconds = anim ? anim->frame() / fps : 0.0;
      // Whole steps of 1/30 s, rounded to the nearest. Frame 7 at 24 fps is 0.2917 s, which is
      // 8.75 steps and so 9 updates; frame 0 gives none.
      const long steps = std::lround(seconds * 30.0);
      for (long k = 0; k < steps; ++k) fx->update(1.0 / 30.0);
    }
  }

  const Clip* clip = anim ? anim->clip() : nullptr;
  const double frames = clip ? double(anim->frame_count()) : 0.0;
  const double fps = clip ? anim->fps() : 0.0;
  // Called once the posed action and the file list are final, so the plan can rely on both. A
  // result of 0 draws nothing and still returns the info.
  const int count = plan(info, frames, fps);

  OffscreenTarget target(o.width, o.height);
  const Matrix model = spin_model_matrix(0.0);
  std::unique_ptr<GLMesh> cube;
  // With no mesh built, a cube stands in, so the picture is not empty. It is made for the plain
  // program even when the model has a skeleton.
  if (entries.empty()) {
    const std::vector<uint8_t> px = checker_rgba(64);
    cube = std::make_unique<GLMesh>(make_cube(*prog_, 1.5f, RgbaView{64, 64, px.data()}));
  }
  const double first = anim ? anim->frame() : 0.0;
  for (int i = 0; i < count; ++i) {
    // Later frames of a sequence: the next clip frame, effects on by its time.
    if (i > 0) {
      if (anim) anim->set_frame(first + double(i));
      // Without a clip fps is 0, so the effects advance by 1/15 s a frame instead of dividing by
      // zero.
      if (fx) fx->update(1.0 / (fps > 0 ? fps : 15.0));
    }
    target.bind();
    begin_scene_frame(o.width, o.height);
    if (anim && skin_len_ > 0) {
      const std::vector<float> palette = palette_upload_data(*anim, skin_len_);
      skin_prog_->set_mat4_array("skin", palette.data(), skin_len_);
    }
    // Uniforms belong to one program, so the camera matrices must go to the program that draws
    // this frame: the plain one for the cube, the model's own otherwise.
    const Program& frame_prog = entries.empty() ? *prog_ : mesh_prog;
    frame_prog.set_mat4("m_proj", camera.orbit.projection_matrix().to_gl());
    frame_prog.set_mat4("m_view", camera.orbit.view_matrix().to_gl());
    if (!entries.empty())
      render_model_passes(mesh_prog, entries, model);
    else
      render_cube(*prog_, *cube, model);
    if (fx)
      draw_effect_passes(*fx, *particles_, *meshes_, model, camera.orbit.view_matrix(),
                         camera.orbit.projection_matrix(), anim ? &anim->bone_world() : nullptr);
    take(i, target.read());
  }
  for (DrawEntry& e : entries) e.mesh->release();
  if (cube) cube->release();
  return info;
}

}  // namespace tessaro
