/*
 * Prepares what the interface and the log say about a model's effects, and keeps action-bound
 * effects in step with the playing clip. effects_root picks the folder against which effect_rows
 * resolves its files, and the rows then feed the label and the copied text. Two checks produce
 * warnings: one compares the blocks of the .ecm with what was loaded, the other the anchor points
 * with the model's box. Only sync_effect_acts changes the group; its caller keeps the previous act
 * and frame between calls.
 */
#include "app/core/effect_rows.h"

#include <algorithm>
#include <cmath>

#include "app/core/pose_box.h"
#include "formats/doc_text.h"
#include "i18n.h"
#include "platform/format.h"
#include "platform/lookup.h"
#include "scene/gfx_loader.h"

namespace tessaro {

namespace {

std::string trimmed(const std::string& s) { return std::string(trim_utf8(s)); }

EffectRow row_of(const GfxBlock& b, const std::string& root) {
  EffectRow r;
  r.fx_file = trimmed(b.fx_file);
  r.hook = trimmed(b.hook);
  // Without a root the path stays empty, which effects_text reports as a missing file.
  r.gfx_path = root.empty() ? std::string() : resolve_gfx_path(r.fx_file, root);
  return r;
}

}  // namespace

std::string effects_root(const std::string& doc_path, const std::string& gfx_root_setting) {
  std::string root = find_gfx_root(doc_path);
  // The setting is only a fallback: a root found from the document's path wins, and a setting that
  // is no directory is ignored, leaving the result empty.
  if (root.empty() && !gfx_root_setting.empty() && is_dir(gfx_root_setting)) root = gfx_root_setting;
  return root;
}

std::vector<EffectRow> effect_rows(const EcmInfo& ecm, const std::string& root) {
  std::vector<EffectRow> rows;
  for (const GfxBlock& b : ecm.gfx) rows.push_back(row_of(b, root));
  // Action-bound effects follow the model's own. action_bound marks them explicitly, as an unnamed
  // act is shown as "?" and could not be told by its name.
  for (const ActGfx& a : ecm.act_gfx) {
    EffectRow r = row_of(a.block, root);
    r.act = a.act.empty() ? "?" : a.act;
    r.action_bound = true;
    rows.push_back(r);
  }
  return rows;
}

std::string effect_label(const EffectRow& row) {
  std::string name = last_component(row.fx_file);
  return name.empty() ? "?" : name;
}

std::string effects_text(const std::vector<EffectRow>& rows) {
  std::string out;
  for (size_t i = 0; i < rows.size(); ++i) {
    const EffectRow& r = rows[i];
    if (i) out += '\n';
    // Tab-separated columns: file, hook, resolved path; action-bound rows add a fourth with the
    // act in brackets.
    out += r.fx_file + '\t' + (r.hook.empty() ? t("fx.hook_root") : r.hook) + '\t' +
           (r.gfx_path.empty() ? t("fx.missing_file") : r.gfx_path);
    if (r.action_bound) out += "\t[" + r.act + "]";
  }
  return out;
}

std::vector<Warning> effects_load_summary(const EcmInfo& ecm, const EffectGroup* group) {
  // Both kinds of block count, to match the group's total: 10 blocks with 7 loaded are reported as
  // 3 that will not show.
  const int blocks = int(ecm.gfx.size() + ecm.act_gfx.size());
  std::vector<Warning> out;
  // A null group means that nothing was loaded; the return here comes before the group is read.
  if (!group) {
    out.push_back({Level::error, format("GFX: в .ecm %d эффектов, но ни один не загружен.", blocks)});
    return out;
  }
  const int loaded = int(group->effect_count());
  if (loaded < blocks)
    out.push_back({Level::error, format("GFX: в .ecm %d эффектов, загружено %d — %d не отобразятся.", blocks,
                                        loaded, blocks - loaded)});
  if (group->event_count() > 0) {
    std::string list;
    for (const auto& [name, n] : group->acts_summary()) {
      if (!list.empty()) list += ", ";
      list += name + "×" + std::to_string(n);
    }
    out.push_back({Level::info, format("GFX: событийных эффектов %d (из ComAct) — включаются, пока играет их "
                                       "действие: %s",
                                       int(group->event_count()), list.c_str())});
  }
  if (ecm.sfx_count > 0)
    out.push_back({Level::info, format("SFX: звуковых событий %d (.wav) — просмотрщик звук не воспроизводит.",
                                       int(ecm.sfx_count))});
  return out;
}

std::string effects_status_line(const EffectGroup& g) {
  return format(
      "TESSARO: эффектов %d (привязано к костям %d, эмиттеров %d, билбордов %d, сеток %d, событийных %d)",
      int(g.effect_count()), int(g.hooked_count()), int(g.emitter_count()), int(g.billboard_count()),
      int(g.grid_count()), int(g.event_count()));
}

std::set<std::string> sync_effect_acts(EffectGroup& group, const std::string& clip, int cur, double fr,
                                       const std::set<std::string>& force, int& prev_act,
                                       double& prev_frame) {
  std::set<std::string> active = group.match_acts(clip);
  // Forced acts join those matching the clip, so they stay active whatever is playing.
  active.insert(force.begin(), force.end());
  group.set_active_acts(active);
  // A frame that goes back within the same act is taken as a new loop, as from 29.0 to 0.5; a seek
  // backwards counts too. The small tolerance ignores rounding, and a change of act is no loop.
  // The previous values must be overwritten only after this comparison.
  if (!active.empty() && cur == prev_act && fr < prev_frame - 0.000001) group.on_act_loop(active);
  prev_act = cur;
  prev_frame = fr;
  return active;
}

std::vector<Warning> effect_placement(const EffectGroup& group, const PoseBox& box, size_t vertex_count,
                                      const std::vector<Mat4f>* bone_world) {
  std::vector<Warning> out;
  if (!box.finite()) return out;
  double diag = 0;
  for (int k = 0; k < 3; ++k)
    diag += (box.hi[size_t(k)] - box.lo[size_t(k)]) * (box.hi[size_t(k)] - box.lo[size_t(k)]);
  diag = std::sqrt(diag);
  // For so small a box the distances below, measured in diagonals, would say nothing about the
  // placement.
  if (diag < 0.05) {
    out.push_back(
        {Level::info, format("Меш-заглушка (%d верш., габарит %.3f) — тело модели рисуют сами эффекты; "
                             "проверка их положения пропущена.",
                             int(vertex_count), diag)});
    return out;
  }
  for (size_t i = 0; i < group.instances().size(); ++i) {
    const EffectInstance& inst = group.instances()[i];
    Vector p = inst.model_matrix(Matrix(), bone_world).translation();
    double d2 = 0;
    for (int k = 0; k < 3; ++k) {
      // How far the point lies outside the box on this axis, 0 when inside: with bounds 0 and 2, p
      // = 5 gives 3 and p = 1 gives 0. The squares add up to the distance to the nearest point of
      // the box.
      double e = std::max({box.lo[size_t(k)] - p[k], p[k] - box.hi[size_t(k)], 0.0});
      d2 += e * e;
    }
    double d = std::sqrt(d2);
    // Reported only beyond half a diagonal: with a diagonal of 2, a distance of 3 is shown as 1.5
    // and a distance of 1 is skipped. Distances that are not finite are skipped as well.
    if (!std::isfinite(d) || !(d > 0.5 * diag)) continue;
    std::string hook = inst.hook_name().empty() ? std::string() : " @" + inst.hook_name();
    out.push_back(
        {Level::warn, format("Эффект[%d]%s: точка привязки в %.1f габарита от модели — в кадре его не "
                             "видно (проверь hook/HookOffset).",
                             int(i), hook.c_str(), d / diag)});
  }
  return out;
}

}  // namespace tessaro
