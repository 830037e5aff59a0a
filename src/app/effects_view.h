// The viewer's effects view: the effect group of the open model, its clock
// and action switching, the three effect passes over the model, and the
// Effects section of the main panel.
//
// Owner: effects_view.cpp, the only code that writes an EffectsView; the rest
// of the viewer goes through the functions below. Whether effects are shown
// is a view option (view_options.h). The renderers live as long
// as the window (their GL objects are released by effects_release while the
// context is current); everything else is reset with each model.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/core/effect_rows.h"
#include "formats/pw_math.h"
#include "scene/effects.h"

namespace tessaro {

class Animator;
class App;
class GfxMeshRenderer;
class ParticleRenderer;
struct Model;
struct Settings;

struct EffectsView {
  // Out of line: the renderers' types are complete only there.
  EffectsView();
  ~EffectsView();
  EffectsView(const EffectsView&) = delete;
  EffectsView& operator=(const EffectsView&) = delete;

  std::unique_ptr<EffectGroup> group;  // the loaded effects, or none
  std::string err;                     // why loading stopped
  std::vector<EffectRow> rows;         // one per effect block of the document
  std::set<std::string> force;         // actions whose effects the user forced on
  int prev_act = -1;                   // action index of the previous effect frame
  double prev_frame = 0.0;             // clip frame of the previous effect frame
  std::unique_ptr<ParticleRenderer> particles;
  std::unique_ptr<GfxMeshRenderer> meshes;
};

// Creates the renderers (the window's GL context is current). A renderer
// that cannot be built leaves effects undrawn and is reported in the
// returned text ("" on success).
std::string effects_init(EffectsView& fx);
// Frees the renderers' GL objects; the context must still be current.
void effects_release(EffectsView& fx);
// Drops the group and every per-model field.
void effects_reset(EffectsView& fx);

// Loads the open model's effects: rows, group, placement check. Returns the
// diagnostics to append (in order) and prints the status lines. Never throws.
std::vector<Warning> load_model_effects(EffectsView& fx, const Model* model, Animator* anim,
                                        const Settings& settings);

// One frame's effects, called while effects are shown (ViewOptions): action
// switching, the clock (frame time while the animation plays or without an
// animator, else 0) and the three passes.
// `model` is the frame's model matrix; `view` and `proj` the camera's.
void render_effects(EffectsView& fx, const Matrix& model, double frame_time, const Matrix& view,
                    const Matrix& proj, const Animator* anim);

// The Effects section of the main panel (between Animation and Textures).
void draw_effects_section(App& app);

}  // namespace tessaro
