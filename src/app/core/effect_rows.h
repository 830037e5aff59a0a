// The viewer's GL-free rules for a model's effects: the effect rows of the
// panel and the model card (built from the configuration itself, so a
// binding whose .gfx is missing still has a row), the effect list text, the
// load report that goes to Diagnostics, and the placement check that warns
// about effects anchored far from the model.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "formats/ecm.h"
#include "scene/effects.h"
#include "scene/model.h"

namespace tessaro {

struct PoseBox;

// One effect binding of the configuration: FxFilePath and HookName trimmed,
// the resolved .gfx ("" when not found), the action ("" for a plain block,
// the action's name or "?" for an action-bound one).
struct EffectRow {
  std::string fx_file;
  std::string hook;
  std::string gfx_path;
  std::string act;
  bool action_bound = false;
};

// The effect root of a configuration at `doc_path`: its own, else the
// settings' folder when that exists; "" when neither.
std::string effects_root(const std::string& doc_path, const std::string& gfx_root_setting);
// The plain blocks in document order, then the action-bound ones.
std::vector<EffectRow> effect_rows(const EcmInfo& ecm, const std::string& root);
// The button label of a row: the effect file's base name, "?" when empty.
std::string effect_label(const EffectRow& row);
// One line per row: effect path, tab, hook or fx.hook_root, tab, resolved
// path or fx.missing_file, and for action-bound rows a tab and "[action]".
std::string effects_text(const std::vector<EffectRow>& rows);

// The summary a load adds to Diagnostics after the group's own diagnostics
// and the placement check: effects that did not load, the event effects,
// the sound events. `group` is null when nothing loaded.
std::vector<Warning> effects_load_summary(const EcmInfo& ecm, const EffectGroup* group);
// The status line printed after a load.
std::string effects_status_line(const EffectGroup& group);

// One frame's action switching for a group with event effects: the actions
// that play with `clip` plus the forced ones become the active set; when the
// set is not empty, the action index `cur` is unchanged and the frame `fr`
// went back (the clip wrapped or was stepped back), their looping effects
// restart. `prev_act` and `prev_frame` carry the previous frame's values.
// Returns the active set.
std::set<std::string> sync_effect_acts(EffectGroup& group, const std::string& clip, int cur, double fr,
                                       const std::set<std::string>& force, int& prev_act, double& prev_frame);

// Warnings for instances anchored more than half the box diagonal away from
// `box` (model space); an info line instead for a placeholder mesh whose
// box is below 0.05 across. `vertex_count` is the model's.
std::vector<Warning> effect_placement(const EffectGroup& group, const PoseBox& box, size_t vertex_count,
                                      const std::vector<Mat4f>* bone_world);

}  // namespace tessaro
