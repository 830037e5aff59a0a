// --effects MODEL [--action NAME] [--time SECONDS] [--dt D]
//
// A model's effects as the window would show them, without a window: the
// model loaded and its start action chosen as the window does, the effects
// resolved and grouped, the action's effects switched on (the start action,
// or the clip NAME), and the animation and the group advanced together to
// the given time in steps of D, with the model matrix of an unspun model.
// Prints one JSON object: the resolved effects, the diagnostics, the action
// summary, the group's counts and, per visible effect, its model matrix and
// each batch's kind, blend codes, vertex count and world-space box.
// Exit 1 when the model cannot be opened, 2 for bad arguments.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/cli/cli.h"
#include "app/cli/dump.h"
#include "app/core/camera.h"
#include "app/core/start_action.h"
#include "formats/repr.h"
#include "platform/console.h"
#include "scene/animator.h"
#include "scene/effects.h"
#include "scene/gfx_loader.h"
#include "scene/model.h"
#include "settings.h"

namespace tessaro {

namespace {

using Json = nlohmann::ordered_json;

constexpr double MAX_STEPS = 1e6;

int effects_usage(const std::string& why) {
  std::fprintf(stderr,
               "tessaro --effects: %s\n"
               "usage: tessaro --effects MODEL [--action NAME] [--time SECONDS] [--dt D]\n",
               why.c_str());
  return 2;
}

std::optional<double> number_arg(const std::string& s) {
  double v = 0;
  auto res = std::from_chars(s.data(), s.data() + s.size(), v);
  if (res.ec != std::errc() || res.ptr != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

Json vec3(const double* v) { return Json::array({v[0], v[1], v[2]}); }

// The box of a batch's positions mapped by the column-major model matrix.
Json batch_json(const char* kind, int64_t src, int64_t dest, const std::vector<float>& pos,
                const std::array<float, 16>& gl) {
  double lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
  size_t n = pos.size() / 3;
  for (size_t i = 0; i < n; ++i) {
    double p[3] = {pos[i * 3], pos[i * 3 + 1], pos[i * 3 + 2]};
    for (int r = 0; r < 3; ++r) {
      double w = double(gl[size_t(r)]) * p[0] + double(gl[size_t(4 + r)]) * p[1] +
                 double(gl[size_t(8 + r)]) * p[2] + double(gl[size_t(12 + r)]);
      lo[r] = std::min(lo[r], w);
      hi[r] = std::max(hi[r], w);
    }
  }
  Json j;
  j["kind"] = kind;
  j["src_blend"] = src;
  j["dest_blend"] = dest;
  j["vertex_count"] = n;
  j["bbox_min"] = vec3(lo);
  j["bbox_max"] = vec3(hi);
  return j;
}

Json effect_json(const ResolvedEffect& r) {
  Json j;
  j["hook"] = r.hook;
  j["gfx_path"] = r.gfx_path;
  j["scale"] = r.scale;
  j["offset"] = vec3(r.offset.data());
  j["yaw"] = r.yaw;
  j["pitch"] = r.pitch;
  j["rot"] = r.rot;
  Json sprites = Json::object();
  for (const auto& [name, img] : r.sprites) sprites[name] = Json::array({img->width, img->height});
  j["sprites"] = sprites;
  // Sprites of drawable elements that were not found or not decoded.
  Json missing = Json::array();
  if (r.doc)
    for (const GfxElement* el : r.doc->renderable())
      if (!el->tex_file.empty() && !r.sprites.count(el->tex_file) &&
          std::find(missing.begin(), missing.end(), el->tex_file) == missing.end())
        missing.push_back(el->tex_file);
  j["sprites_missing"] = missing;
  j["warnings"] = r.warnings;
  j["act"] = r.act;
  j["base_acts"] = r.base_acts;
  j["start_ms"] = r.start_ms;
  j["span_ms"] = r.span_ms;
  j["once"] = r.once;
  return j;
}

Json warnings_json(const std::vector<Warning>& w) {
  Json out = Json::array();
  for (const Warning& x : w) out.push_back(Json::array({level_name(x.level), x.text}));
  return out;
}

}  // namespace

int cli_effects(const std::vector<std::string>& args) {
  std::string path;
  std::optional<std::string> action;
  double time = 0.0, dt = 1.0 / 30.0;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--action" || a == "--time" || a == "--dt") {
      if (i + 1 >= args.size()) return effects_usage(a + " needs a value");
      const std::string& v = args[++i];
      if (a == "--action") {
        action = v;
        continue;
      }
      std::optional<double> x = number_arg(v);
      if (!x) return effects_usage(a + ": not a number: " + v);
      if (a == "--time") {
        if (*x < 0) return effects_usage("--time must be 0 or more: " + v);
        time = *x;
      } else {
        if (*x <= 0) return effects_usage("--dt must be above 0: " + v);
        dt = *x;
      }
    } else if (path.empty() && !a.empty() && a[0] != '-') {
      path = a;
    } else {
      return effects_usage("unexpected argument: " + a);
    }
  }
  if (path.empty()) return effects_usage("no model path");
  double steps = std::floor(time / dt);
  if (steps > MAX_STEPS) return effects_usage("more than 1000000 steps asked for");

  // Load-time status lines ([DDS] ...) would mix into the JSON.
  set_console_destination(stderr);
  struct Restore {
    ~Restore() { set_console_destination(nullptr); }
  } restore;
  Model model;
  try {
    model = load_model(path);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "TESSARO: не загружено '%s': %s\n", path.c_str(), repr_exception(e).c_str());
    return 1;
  }
  std::unique_ptr<Animator> anim;
  const size_t bones = model.skeleton ? model.skeleton->bones.size() : 0;
  if (bones > 0 && bones <= size_t(MAX_BONES)) {
    anim = std::make_unique<Animator>(*model.skeleton, model.manifest ? &*model.manifest : nullptr);
    autoselect_action(*anim);
    anim->playing = true;
  }

  std::vector<Warning> diag;
  std::vector<ResolvedEffect> effects;
  std::string ecm_path;
  if (model.ecm) {
    ecm_path = model.ecm->path.empty() ? model.source_path : model.ecm->path;
    effects = load_effects(&*model.ecm, ecm_path, &diag, Settings::load().gfx_root);
  }
  EffectGroup group(effects, model.skeleton ? &*model.skeleton : nullptr);
  std::vector<Warning> group_diag = group.diagnostics();
  diag.insert(diag.end(), group_diag.begin(), group_diag.end());

  // The clip the window plays, or the one asked for (played when the
  // manifest has it, so hooks follow its pose).
  std::string clip;
  if (action) {
    clip = *action;
    if (anim) {
      const auto& acts = anim->actions();
      for (size_t i = 0; i < acts.size(); ++i)
        if (acts[i].name == clip) {
          anim->set_action(int(i));
          break;
        }
    }
  } else if (anim && anim->current() >= 0) {
    clip = anim->actions()[size_t(anim->current())].name;
  }
  std::set<std::string> active = group.match_acts(clip);
  int prev_act = anim ? anim->current() : -1;
  double prev_frame = anim ? anim->frame() : 0.0;
  group.set_active_acts(active);
  for (double k = 0; k < steps; k += 1.0) {
    if (anim) anim->advance(dt);
    group.set_active_acts(active);
    int cur = anim ? anim->current() : -1;
    double fr = anim ? anim->frame() : 0.0;
    if (!active.empty() && cur == prev_act && fr < prev_frame - 0.000001) group.on_act_loop(active);
    prev_act = cur;
    prev_frame = fr;
    group.update(dt);
  }

  Json j;
  j["model"] = path;
  j["ecm_path"] = ecm_path;
  j["gfx_root"] = ecm_path.empty() ? std::string() : find_gfx_root(ecm_path);
  Json fx = Json::array();
  for (const ResolvedEffect& r : effects) fx.push_back(effect_json(r));
  j["effects"] = fx;
  j["diagnostics"] = warnings_json(diag);
  Json acts = Json::array();
  for (const auto& [name, n] : group.acts_summary()) acts.push_back(Json::array({name, n}));
  j["acts_summary"] = acts;
  j["clip"] = clip;
  j["active_acts"] = active;
  j["time"] = steps * dt;
  j["effect_count"] = group.effect_count();
  j["event_count"] = group.event_count();
  j["visible_count"] = group.visible_count();
  j["emitter_count"] = group.emitter_count();
  j["billboard_count"] = group.billboard_count();
  j["grid_count"] = group.grid_count();
  j["hooked_count"] = group.hooked_count();
  j["model_hooked_count"] = group.model_hooked_count();
  j["live_particle_count"] = group.live_particle_count();

  const Matrix base = spin_model_matrix(0.0);  // the window's model matrix, unspun
  const std::vector<Mat4f>* bone_world = anim ? &anim->bone_world() : nullptr;
  // Axis-locked quads face a camera in front of the model, three radii out.
  std::array<double, 3> c = model.center();
  Vector front = base * Vector(c[0], c[1], c[2]);
  const std::array<double, 3> cam_pos = {front[0], front[1], front[2] + 3.0 * std::max(model.radius(), 1e-3)};
  j["cam_pos"] = vec3(cam_pos.data());
  Json instances = Json::array();
  for (size_t i = 0; i < group.instances().size(); ++i) {
    EffectInstance& inst = group.instances()[i];
    if (!inst.visible_now()) continue;
    Matrix m = inst.model_matrix(base, bone_world);
    std::array<float, 16> gl = m.to_gl();
    Json b = Json::array();
    for (const ParticleBatch& p : inst.batches())
      b.push_back(batch_json("particles", p.src_blend, p.dest_blend, p.positions, gl));
    for (const MeshBatch& p : inst.mesh_batches())
      b.push_back(batch_json("mesh", p.src_blend, p.dest_blend, p.mesh.positions, gl));
    static const std::array<float, 16> identity = Matrix().to_gl();
    for (const MeshBatch& p : inst.cyl_batches(m, cam_pos))
      b.push_back(batch_json("axis_locked", p.src_blend, p.dest_blend, p.mesh.positions, identity));
    Json one;
    one["index"] = i;
    one["hook_name"] = inst.hook_name();
    one["act"] = inst.act;
    one["bone"] = inst.bone();
    one["live_count"] = inst.live_count();
    one["model_matrix"] = matrix_json(m);
    one["batches"] = b;
    instances.push_back(one);
  }
  j["instances"] = instances;
  std::printf("%s\n", j.dump(2).c_str());
  std::fflush(stdout);
  return 0;
}

}  // namespace tessaro
