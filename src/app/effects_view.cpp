// The effects view (see effects_view.h).
//
// Sections: lifetime, loading, per frame, the Effects section.
#include "app/effects_view.h"

#include <imgui.h>

#include <algorithm>
#include <exception>

#include "app/core/diagnostics.h"
#include "app/core/pose_box.h"
#include "app/ui_helpers.h"
#include "app/view_options.h"
#include "app/viewer.h"
#include "formats/repr.h"
#include "i18n.h"
#include "platform/console.h"
#include "render/gfx/effect_passes.h"
#include "render/gfx/gfx_renderers.h"
#include "scene/animator.h"
#include "scene/gfx_loader.h"
#include "scene/model.h"
#include "settings.h"
#include "ui/dialogs.h"

namespace tessaro {

// ---- lifetime
// ----------------------------------------------------------------

EffectsView::EffectsView() = default;
EffectsView::~EffectsView() = default;

std::string effects_init(EffectsView& fx) {
  try {
    fx.particles = std::make_unique<ParticleRenderer>();
    fx.meshes = std::make_unique<GfxMeshRenderer>();
  } catch (const std::exception& e) {
    // Both go even if only one failed: drawing needs the pair, and render_effects tests for it
    // before the passes.
    fx.particles.reset();
    fx.meshes.reset();
    return e.what();
  }
  return {};
}

// The order of use matters more than the contents: this runs while the GL context is current,
// since destroying the renderers frees GL objects. The rows and the error text are left alone.
void effects_release(EffectsView& fx) {
  fx.group.reset();
  fx.particles.reset();
  fx.meshes.reset();
}

void effects_reset(EffectsView& fx) {
  fx.group.reset();
  fx.err.clear();
  fx.rows.clear();
  fx.force.clear();
  // -1 is also the index sync_acts passes when there is no animator.
  fx.prev_act = -1;
  fx.prev_frame = 0.0;
}

// ---- loading
// -----------------------------------------------------------------

std::vector<Warning> load_model_effects(EffectsView& fx, const Model* model, Animator* anim,
                                        const Settings& settings) {
  // Comes before the early returns, so a model without effects does not keep the rows, group or
  // forced actions of the one before it.
  effects_reset(fx);
  std::vector<Warning> diag;
  if (!model || !model->ecm) return diag;
  const EcmInfo& ecm = *model->ecm;
  if (ecm.gfx.empty() && ecm.act_gfx.empty()) return diag;
  const std::string doc = ecm.path.empty() ? model->source_path : ecm.path;
  // The rows are filled before the group is built, so the panel can still list the document's
  // blocks when loading fails below.
  fx.rows = effect_rows(ecm, effects_root(doc, settings.gfx_root));
  try {
    std::vector<ResolvedEffect> effects = load_effects(&ecm, doc, &diag, settings.gfx_root);
    if (effects.empty()) {
      // Without a group the summary is made from the document alone; the null pointer says that
      // nothing was loaded.
      std::vector<Warning> s = effects_load_summary(ecm, nullptr);
      diag.insert(diag.end(), s.begin(), s.end());
      return diag;
    }
    fx.group = std::make_unique<EffectGroup>(effects, model->skeleton ? &*model->skeleton : nullptr);
    std::vector<Warning> g = fx.group->diagnostics();
    diag.insert(diag.end(), g.begin(), g.end());
    // The placement check needs the extent of the model. With an animator it is the box of the
    // current pose together with the bone matrices; without one it is the box of the stored
    // vertices, and `bones` stays null.
    if (!model->meshes.empty()) {
      PoseBox box;
      const std::vector<Mat4f>* bones = nullptr;
      if (anim) {
        box = pose_aabb(*model, anim->palette());
        bones = &anim->bone_world();
      } else {
        // positions is a flat x, y, z list, hence the step of 3; the bound i + 3 <= size skips an
        // incomplete last triple.
        for (const MeshData& m : model->meshes)
          for (size_t i = 0; i + 3 <= m.positions.size(); i += 3)
            for (size_t k = 0; k < 3; ++k) {
              box.lo[k] = std::min(box.lo[k], double(m.positions[i + k]));
              box.hi[k] = std::max(box.hi[k], double(m.positions[i + k]));
            }
      }
      std::vector<Warning> p = effect_placement(*fx.group, box, model->vertex_count(), bones);
      diag.insert(diag.end(), p.begin(), p.end());
    }
    print_line(effects_status_line(*fx.group));
    std::vector<Warning> s = effects_load_summary(ecm, fx.group.get());
    diag.insert(diag.end(), s.begin(), s.end());
  } catch (const std::exception& e) {
    // Dropping the group makes render_effects return at once and switches the panel to its error
    // line. Diagnostics gathered before the exception are still returned.
    fx.group.reset();
    fx.err = repr_exception(e);
    diag.push_back({Level::error, "GFX: эффекты не загружены: " + fx.err});
    print_line("TESSARO: эффекты не загружены: " + fx.err);
  }
  return diag;
}

// ---- per frame
// -----------------------------------------------------------------

namespace {

void sync_acts(EffectsView& fx, const Animator* anim) {
  // The group is dereferenced without a test, so the caller must have checked it. With no events
  // there is nothing to switch by action.
  if (fx.group->event_count() == 0) return;
  std::string clip;
  // The index is checked at both ends before the lookup; outside the list, or without an animator,
  // the clip name stays empty.
  if (anim && anim->current() >= 0 && size_t(anim->current()) < anim->actions().size())
    clip = anim->actions()[size_t(anim->current())].name;
  sync_effect_acts(*fx.group, clip, anim ? anim->current() : -1, anim ? anim->frame() : 0.0, fx.force,
                   fx.prev_act, fx.prev_frame);
}

}  // namespace

void render_effects(EffectsView& fx, const Matrix& model, double frame_time, const Matrix& view,
                    const Matrix& proj, const Animator* anim) {
  if (!fx.group) return;
  // Switching comes before the clock, so the update below already works with this frame's action.
  sync_acts(fx, anim);
  // A paused animation still calls update, with a step of 0. Without an animator there is nothing
  // to pause, so the effects run on frame time.
  fx.group->update(!anim || anim->playing ? frame_time : 0.0);
  // Tested after the update: the group's clock advances even when the renderers could not be
  // built.
  if (!fx.particles || !fx.meshes) return;

  draw_effect_passes(*fx.group, *fx.particles, *fx.meshes, model, view, proj,
                     anim ? &anim->bone_world() : nullptr);
}

// ---- the Effects section
// ---------------------------------------------------------

namespace {

ImVec4 vec4(const std::array<float, 4>& c) { return ImVec4(c[0], c[1], c[2], c[3]); }

void effect_row(App& app, size_t i, const EffectRow& r) {
  // The row index goes into the id because two blocks may share a label; it also keeps their
  // "fx_menu" popups apart.
  ImGui::PushID(("fx" + std::to_string(i)).c_str());
  const bool resolved = !r.gfx_path.empty();
  if (!resolved) {
    ImGui::TextColored(vec4(diag_color(Level::error)), "%s", diag_icon(Level::error));
    ImGui::SameLine();
  }
  const std::string label = effect_label(r);
  // An unresolved row has no path on disk, so the button and the menu copy the file name from the
  // document instead.
  const std::string& target = resolved ? r.gfx_path : r.fx_file;
  const std::string hook = r.hook.empty() ? t("fx.hook_root") : r.hook;
  if (ImGui::SmallButton(with_id(label, "gfx").c_str())) copy(app.toast, target, label);
  std::string tip = target + "\n" + t("fx.hook") + ": " + hook;
  if (r.action_bound) tip += "\n" + t("fx.act") + ": " + r.act;
  if (!resolved) tip += "\n" + t("fx.missing_file");
  item_tooltip(tip);
  // ImGui ties this menu to the last item submitted, so no other item may come between the button
  // and this call.
  if (ImGui::BeginPopupContextItem("fx_menu")) {
    if (ImGui::MenuItem(t("fx.copy_path").c_str())) copy(app.toast, target, label);
    if (ImGui::MenuItem(t("fx.copy_name").c_str())) copy(app.toast, label, label);
    if (ImGui::MenuItem(t("fx.copy_hook").c_str())) copy(app.toast, r.hook, hook);
    if (r.action_bound && ImGui::MenuItem(t("fx.copy_act").c_str())) copy(app.toast, r.act, r.act);
    if (resolved && ImGui::MenuItem(t("files.reveal").c_str())) reveal(r.gfx_path);
    // Belongs inside the branch: EndPopup may be called only when the Begin call returned true.
    ImGui::EndPopup();
  }
  ImGui::SameLine();
  muted(hook);
  if (r.action_bound) {
    ImGui::SameLine();
    ImGui::TextColored(ImVec4(0.85f, 0.72f, 0.35f, 1.0f), "· %s", r.act.c_str());
  }
  ImGui::PopID();
}

}  // namespace

void draw_effects_section(App& app) {
  const Model* m = app.model();
  // The same test load_model_effects uses, so the section appears exactly for models whose
  // document has effect blocks.
  if (!m || !m->ecm || (m->ecm->gfx.empty() && m->ecm->act_gfx.empty())) return;
  if (!sec("sec.effects", true)) return;
  EffectsView& fx = app.effects;
  // The checkbox works on a copy; the view option itself is changed through toggle_effects.
  bool shown = app.view.show_effects;
  if (ImGui::Checkbox(with_id(t("fx.show"), "fx_show").c_str(), &shown)) toggle_effects(app.view);
  if (fx.group) {
    hint(t("fx.stats", fx.group->effect_count(), fx.group->hooked_count(), fx.group->live_particle_count()));
  } else {
    hint(t("fx.blocks", int64_t(m->ecm->gfx.size() + m->ecm->act_gfx.size())));
    if (!fx.err.empty())
      ImGui::TextColored(vec4(diag_color(Level::error)), "%s", t("fx.not_loaded", fx.err).c_str());
  }
  if (fx.rows.empty()) return;
  // Grows with the list and then scrolls: 3 rows give 8 + 66 = 74 pixels, while 7 would give 162
  // and are held at 150.
  const float height = std::min(150.0f, 8.0f + 22.0f * float(fx.rows.size()));
  if (ImGui::BeginChild("fx_rows", ImVec2(0, height), true)) {
    for (size_t i = 0; i < fx.rows.size(); ++i) effect_row(app, i, fx.rows[i]);
  }
  // Unlike EndPopup, EndChild is required whatever BeginChild returned.
  ImGui::EndChild();
  if (fx.group && fx.group->event_count() > 0) {
    hint(t("fx.events_hdr", fx.group->event_count()));
    for (const auto& [name, n] : fx.group->acts_summary()) {
      ImGui::PushID(("fxact_" + name).c_str());
      // Read back from the set each frame, so a reset of the effects also clears the ticks. A
      // change made here reaches the group in the next render_effects, through sync_acts.
      bool on = fx.force.count(name) != 0;
      if (ImGui::Checkbox((name + " (" + std::to_string(n) + ")").c_str(), &on)) {
        if (on)
          fx.force.insert(name);
        else
          fx.force.erase(name);
      }
      item_tooltip(t("fx.force_hint"));
      ImGui::PopID();
    }
  }
  if (ImGui::SmallButton(with_id(t("fx.copy_list"), "fx_copy_list").c_str()))
    copy(app.toast, effects_text(fx.rows), t("sec.effects"));
}

}  // namespace tessaro
