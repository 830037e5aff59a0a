// Animation playback in the viewer (see playback.h).
#include "app/playback.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "app/ui_helpers.h"
#include "app/viewer.h"
#include "i18n.h"
#include "platform/lookup.h"
#include "render/shaders.h"
#include "scene/model.h"

namespace tessaro {

// ---- start action --------------------------------------------------------------
int autoselect_action(Animator& anim) {
  struct Candidate {
    bool skip;
    double deviation;
    int idx;
  };
  std::vector<Candidate> candidates;
  const int n = int(anim.actions().size());
  for (int i = 0; i < n; ++i) {
    const double dev = anim.pose_deviation(i, 0.0);
    const AnimAction& a = anim.actions()[size_t(i)];
    // NaN counts as unusable along with infinity.
    if (!a.clip || a.clip->nframes <= 1 || !std::isfinite(dev)) continue;
    const bool idle = name_has_key(a.name, IDLE_KEYS);
    candidates.push_back({name_has_key(a.name, SKIP_KEYS), idle ? dev - IDLE_BONUS : dev, i});
  }
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& x, const Candidate& y) {
    if (x.skip != y.skip) return !x.skip;
    return x.deviation < y.deviation;
  });
  if (!candidates.empty() && anim.set_action(candidates.front().idx)) return candidates.front().idx;
  for (int i = 0; i < n; ++i)
    if (anim.set_action(i) && anim.clip()) return i;
  anim.set_action(-1);
  return -1;
}

// ---- palette --------------------------------------------------------------------
std::vector<float> palette_upload_data(const Animator& anim, int len) {
  if (len <= 0) return {};
  std::vector<float> out(size_t(len) * 16, 0.0f);
  const std::vector<Mat4f>& pal = anim.palette();
  const size_t used = std::min(pal.size(), size_t(len));
  for (size_t i = 0; i < size_t(len); ++i) {
    float* dst = &out[i * 16];
    if (i < used) {
      // Row-major in the animator, column-major for GLSL.
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) dst[4 * c + r] = pal[i][size_t(4 * r + c)];
    } else {
      dst[0] = dst[5] = dst[10] = dst[15] = 1.0f;
    }
  }
  return out;
}

void upload_palette(const Program& skin_prog, int len, const Animator& anim) {
  if (len <= 0) return;
  const std::vector<float> data = palette_upload_data(anim, len);
  skin_prog.set_mat4_array("skin", data.data(), len);
}

// ---- pose box ---------------------------------------------------------------------
bool PoseBox::finite() const {
  for (int k = 0; k < 3; ++k)
    if (!std::isfinite(lo[size_t(k)]) || !std::isfinite(hi[size_t(k)])) return false;
  return true;
}

void PoseBox::unite(const PoseBox& o) {
  for (size_t k = 0; k < 3; ++k) {
    lo[k] = std::min(lo[k], o.lo[k]);
    hi[k] = std::max(hi[k], o.hi[k]);
  }
}

namespace {

using Mat4d = std::array<double, 16>;  // row-major, column vectors

void extend(PoseBox& box, const Mat4d& m, const float* p) {
  const double x = p[0], y = p[1], z = p[2];
  for (size_t r = 0; r < 3; ++r) {
    const double v = m[4 * r] * x + m[4 * r + 1] * y + m[4 * r + 2] * z + m[4 * r + 3];
    box.lo[r] = std::min(box.lo[r], v);
    box.hi[r] = std::max(box.hi[r], v);
  }
}

}  // namespace

PoseBox pose_aabb(const Model& model, const std::vector<Mat4f>& pal) {
  PoseBox box;
  if (pal.empty()) return box;
  std::vector<Mat4d> pd(pal.size());
  for (size_t i = 0; i < pal.size(); ++i)
    for (size_t k = 0; k < 16; ++k) pd[i][k] = double(pal[i][k]);
  const int64_t last = int64_t(pd.size()) - 1;
  auto clamp_index = [last](int64_t i) { return size_t(std::clamp<int64_t>(i, 0, last)); };

  for (const MeshData& md : model.meshes) {
    const size_t nv = md.vertex_count();
    if (nv == 0) continue;
    const bool blended = md.mesh_type == 0 && !md.bone_indices.empty() && md.bone_indices.size() >= nv * 4 &&
                         md.bone_weights.size() >= nv * 4;
    if (!blended) {
      const Mat4d& m = pd[clamp_index(md.rigid_bone >= 0 ? md.rigid_bone : 0)];
      for (size_t v = 0; v < nv; ++v) extend(box, m, &md.positions[v * 3]);
      continue;
    }
    for (size_t v = 0; v < nv; ++v) {
      // Weights as stored, not renormalised: the shader blends the same way.
      Mat4d s{};
      for (size_t k = 0; k < 4; ++k) {
        const double w = md.bone_weights[v * 4 + k];
        const Mat4d& m = pd[clamp_index(md.bone_indices[v * 4 + k])];
        for (size_t e = 0; e < 16; ++e) s[e] += w * m[e];
      }
      extend(box, s, &md.positions[v * 3]);
    }
  }
  return box;
}

std::vector<int64_t> frames_to_measure(int64_t n) {
  std::vector<int64_t> frames{0, n / 2, std::max<int64_t>(0, n - 1)};
  std::sort(frames.begin(), frames.end());
  frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
  return frames;
}

PoseBox measure_pose(const Model& model, Animator& anim) {
  const Clip* clip = anim.clip();
  if (!clip) return pose_aabb(model, anim.palette());
  const double before = anim.frame();
  PoseBox box;
  for (int64_t f : frames_to_measure(clip->nframes)) {
    anim.set_frame(double(f));
    box.unite(pose_aabb(model, anim.palette()));
  }
  anim.set_frame(before);
  return box;
}

// ---- viewer steps -------------------------------------------------------------------
void playback_step(App& app, double frametime) {
  Animator* anim = app.animator();
  if (!anim) return;
  // While a frame is pinned by automation the picture must stay on it.
  anim->playing = app.playing && !app.frame_pinned();
  if (anim->playing) anim->advance(frametime);
  upload_palette(app.skin_program(), app.skin_len(), *anim);
}

void fit_camera_to_pose(App& app) {
  Animator* anim = app.animator();
  if (!app.model() || !anim) return;
  const PoseBox box = measure_pose(*app.model(), *anim);
  if (!box.finite()) return;
  Vector center, diag;
  for (int k = 0; k < 3; ++k) {
    center[k] = (box.lo[size_t(k)] + box.hi[size_t(k)]) / 2;
    diag[k] = box.hi[size_t(k)] - box.lo[size_t(k)];
  }
  app.fit_camera(center, diag.length() / 2);
}

void select_action(App& app, int idx) {
  Animator* anim = app.animator();
  if (!anim) return;
  anim->set_action(idx);
  const Clip* clip = anim->clip();
  app.playing = clip && clip->nframes > 1;
  if (clip) fit_camera_to_pose(app);
}

void act_step(App& app, int delta) {
  Animator* anim = app.animator();
  if (!anim || anim->actions().empty()) return;
  const int n = int(anim->actions().size());
  const int base = anim->current() >= 0 ? anim->current() : 0;
  const int idx = ((base + delta) % n + n) % n;
  select_action(app, idx);
  flash(app, anim->actions()[size_t(idx)].name);
}

void frame_step(App& app, int delta) {
  Animator* anim = app.animator();
  const Clip* clip = anim ? anim->clip() : nullptr;
  if (!clip || clip->nframes <= 1) return;
  app.playing = false;
  const int64_t n = clip->nframes;
  const int64_t frame = ((int64_t(round_half_even(anim->frame())) + delta) % n + n) % n;
  anim->set_frame(double(frame));
  flash(app, t("key.frame_at", frame, n - 1));
}

// ---- panel --------------------------------------------------------------------------
void draw_anim_section(App& app) {
  Animator* anim = app.animator();
  if (!anim || anim->actions().empty()) return;
  if (!sec("sec.anim", true)) return;
  const std::vector<AnimAction>& actions = anim->actions();
  const float width = std::max(40.0f, ImGui::GetWindowWidth() - 90.0f);

  const int cur = anim->current();
  const size_t shown = cur >= 0 ? size_t(cur) : 0;
  ImGui::SetNextItemWidth(width);
  if (ImGui::BeginCombo(with_id(t("anim.action"), "anim.action").c_str(), actions[shown].name.c_str())) {
    for (size_t i = 0; i < actions.size(); ++i) {
      ImGui::PushID(int(i));
      const bool selected = int(i) == cur;
      if (ImGui::Selectable(actions[i].name.c_str(), selected) && !selected) select_action(app, int(i));
      if (selected) ImGui::SetItemDefaultFocus();
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }

  if (const Clip* clip = anim->clip()) {
    if (ImGui::Button(with_id(app.playing ? t("btn.pause") : t("btn.play"), "anim.play").c_str()))
      app.playing = !app.playing;
    ImGui::SameLine();
    muted(t("anim.frames_fps", clip->nframes, anim->fps()));
    // The frame shown: a position just below the count rounds up to it and
    // shows frame 0, as the pose does.
    int frame = int(round_half_even(anim->frame()) % clip->nframes);
    const int last = int(std::max<int64_t>(0, clip->nframes - 1));
    ImGui::SetNextItemWidth(width);
    if (ImGui::SliderInt(with_id(t("anim.frame"), "anim.frame").c_str(), &frame, 0, last)) {
      app.playing = false;
      anim->set_frame(double(frame));
    }
  } else {
    muted(t("anim.no_clip"));
  }

  if (cur >= 0) {
    const AnimAction& a = actions[size_t(cur)];
    if (ImGui::SmallButton(with_id(t("anim.copy_name"), "anim.copy_name").c_str())) copy(app, a.name, a.name);
    item_tooltip(t("anim.copy_name_hint"));
    if (!a.stck_path.empty()) {
      if (ImGui::SmallButton(with_id(t("anim.copy_stck"), "anim.copy_stck").c_str()))
        copy(app, a.stck_path, last_component(a.stck_path));
      item_tooltip(a.stck_path);
    }
  }
  if (ImGui::SmallButton(with_id(t("anim.copy_list"), "anim.copy_list").c_str()))
    copy(app, actions_text(anim), t("anim.count", actions.size()));
}

std::string actions_text(const Animator* anim) {
  std::string out;
  if (!anim) return out;
  bool first = true;
  for (const AnimAction& a : anim->actions()) {
    if (!first) out += '\n';
    first = false;
    out += a.name;
    out += '\t';
    out += a.fname.empty() ? "-" : a.fname;
  }
  return out;
}

}  // namespace tessaro
