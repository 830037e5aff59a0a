// `tessaro --info [--json] PATH...`: each model loaded exactly as the window
// loads it (load_model, no window, no GL) and summarised.
//
// The JSON form is one object a line, one line a path, whose keys are the
// field names of Model and MeshData; a path that fails to load gives
// {"source_path", "error", "error_kind"}. The text form prints the same facts for people.
#include <cstdio>
#include <exception>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/cli/cli.h"
#include "app/cli/dump.h"
#include "formats/repr.h"
#include "platform/console.h"
#include "scene/animator.h"
#include "scene/browser.h"
#include "scene/model.h"

namespace tessaro {

using Json = nlohmann::ordered_json;

// The records of the summary, each by one to_json that nlohmann's
// conversions find for the record and for arrays of it.
void to_json(Json& j, const MeshData& md) {
  // The object keeps its keys in insertion order, so the order of the assignments below is the
  // order a reader sees in the output.
  j = Json::object();
  j["name"] = md.name;
  j["tex_name"] = md.tex_name;
  j["tex_path"] = md.tex_path;
  j["alpha_mode"] = md.alpha_mode;
  j["two_sided"] = md.two_sided;
  // A float widened straight to double would print its full expansion, 0.1f as
  // 0.10000000149011612; shortest gives 0.1.
  j["diffuse_alpha"] = shortest(md.diffuse_alpha);
  j["mesh_type"] = md.mesh_type;
  j["rigid_bone"] = md.rigid_bone;
  j["vertex_count"] = md.vertex_count();
  j["triangle_count"] = md.triangle_count();
  // Without a decoded image both size keys are still written, as null, so every mesh object has
  // the same keys. Both branches are wrapped in Json because the conditional operator needs one
  // common type.
  j["tex_width"] = md.tex_rgba ? Json(md.tex_rgba->width) : Json(nullptr);
  j["tex_height"] = md.tex_rgba ? Json(md.tex_rgba->height) : Json(nullptr);
}

// A braced list of two-item lists that each begin with a string becomes a JSON object, not an
// array of arrays.
void to_json(Json& j, const Warning& w) { j = Json{{"level", level_name(w.level)}, {"text", w.text}}; }

namespace {

// Takes float32 components, such as the box corners, and passes each through shortest. The model's
// centre is already in doubles and does not come through here.
Json vec3(const std::array<float, 3>& v) {
  return Json::array({shortest(v[0]), shortest(v[1]), shortest(v[2])});
}

// The clip facts of every manifest action, each clip loaded the way the
// viewer loads it (once, with the model's skeleton); a missing clip file
// reads "нет файла .stck" as in the viewer.
struct ActionFacts {
  // Both pointers are borrowed through the Animator given to action_facts, so that Animator must
  // outlive the records. The callers keep it in a local variable for the whole of their loop.
  const AnimAction* action;
  // Null when no clip was loaded; test it before reading frames or rate.
  const Clip* clip;
  std::string error;
};
// Takes the Animator by non-const reference because loading a clip goes through it. The result has
// one record per action, in the order of a.actions().
std::vector<ActionFacts> action_facts(Animator& a) {
  std::vector<ActionFacts> out;
  for (int i = 0; i < int(a.actions().size()); ++i) {
    // The load comes before the action record is read, so that an error noted during the load is
    // already in act.error when it is copied below.
    const Clip* c = a.load_action_clip(i);
    const AnimAction& act = a.actions()[size_t(i)];
    // An empty clip path decides the message by itself, whatever act.error holds. With a path and
    // no error the string stays empty, which print_text takes as nothing to report.
    out.push_back({&act, c, act.stck_path.empty() ? std::string("нет файла .stck") : act.error});
  }
  return out;
}

Animator animator_for(const Model& m) {
  // Static, so a reference to this empty skeleton stays valid after the function returns. It
  // stands in for models that have a manifest but no skeleton.
  static const Skeleton no_bones;
  // The manifest is handed over as a pointer into m, so the model has to stay alive and unmoved
  // while the Animator is in use.
  return Animator(m.skeleton ? *m.skeleton : no_bones, m.manifest ? &*m.manifest : nullptr);
}

Json skeleton_json(const Model& m) {
  // Returning nullptr yields a JSON null: the "skeleton" key is present in the output even when
  // the model has none. The manifest and ecm functions follow the same rule.
  if (!m.skeleton) return nullptr;
  const Skeleton& s = *m.skeleton;
  return Json{{"bone_count", s.bones.size()},
              {"hook_count", s.hooks.size()},
              {"fps", s.fps},
              {"bon_type", s.bon_type}};
}

Json manifest_json(const Model& m) {
  if (!m.manifest) return nullptr;
  // Held in a named local because the records walked below point into it; a temporary passed to
  // action_facts would be gone before the loop body ran.
  Animator a = animator_for(m);
  Json actions = Json::array();
  for (const ActionFacts& f : action_facts(a)) {
    Json j;
    j["name"] = f.action->name;
    j["fname"] = f.action->fname;
    j["stck_path"] = f.action->stck_path;
    // Null tells a clip that did not load from one that loaded with zero frames; "error" carries
    // the reason.
    j["nframes"] = f.clip ? Json(f.clip->nframes) : Json(nullptr);
    j["fps"] = f.clip ? Json(f.clip->fps) : Json(nullptr);
    j["error"] = f.error;
    actions.push_back(j);
  }
  return Json{{"filepath", m.manifest->filepath},
              {"version", m.manifest->version},
              {"anim_dir", m.manifest->anim_dir},
              {"actions", actions}};
}

Json ecm_json(const Model& m) {
  if (!m.ecm) return nullptr;
  // The effect lists are reduced to their lengths here, while sfx_count is already a number in the
  // record.
  return Json{{"path", m.ecm->path},
              {"version", m.ecm->version},
              {"gfx_count", m.ecm->gfx.size()},
              {"act_gfx_count", m.ecm->act_gfx.size()},
              {"sfx_count", m.ecm->sfx_count}};
}

Json model_json(const Model& m) {
  Json j;
  j["source_path"] = m.source_path;
  j["ski_path"] = m.ski_path;
  j["bon_path"] = m.bon_path;
  // Converting the vector calls the MeshData to_json above once per mesh.
  j["meshes"] = Json(m.meshes);
  j["vertex_count"] = m.vertex_count();
  j["triangle_count"] = m.triangle_count();
  j["aabb_min"] = vec3(m.aabb_min);
  j["aabb_max"] = vec3(m.aabb_max);
  // The centre is an array of doubles, so its components go into the JSON directly, with no float
  // expansion to undo.
  const std::array<double, 3> c = m.center();
  j["center"] = Json::array({c[0], c[1], c[2]});
  j["radius"] = m.radius();
  j["skeleton"] = skeleton_json(m);
  j["manifest"] = manifest_json(m);
  j["ecm"] = ecm_json(m);
  Json warnings = Json::array();
  for (const Warning& w : m.warnings)
    warnings.push_back(Json{{"level", level_name(w.level)}, {"text", w.text}});
  j["warnings"] = warnings;
  return j;
}

// Six significant digits are enough for people and hide float noise: 0.1f prints as 0.1, and
// 1234567 as 1.23457e+06. The longest result, such as -1.23457e-308, fits the buffer easily.
std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

std::string vec_text(double a, double b, double c) {
  return "(" + num(a) + ", " + num(b) + ", " + num(c) + ")";
}

// Prints as it goes, so an exception halfway leaves the lines already written in place and the
// caller adds its error line after them.
void print_text(const Model& m) {
  std::printf("%s\n", m.source_path.c_str());
  std::printf("  ski_path: %s\n", m.ski_path.c_str());
  std::printf("  bon_path: %s\n", m.bon_path.empty() ? "-" : m.bon_path.c_str());
  std::printf("  vertex_count: %zu  triangle_count: %zu  meshes: %zu\n", m.vertex_count(), m.triangle_count(),
              m.meshes.size());
  const std::array<double, 3> c = m.center();
  std::printf("  aabb: %s .. %s  center: %s  radius: %s\n",
              vec_text(m.aabb_min[0], m.aabb_min[1], m.aabb_min[2]).c_str(),
              vec_text(m.aabb_max[0], m.aabb_max[1], m.aabb_max[2]).c_str(),
              vec_text(c[0], c[1], c[2]).c_str(), num(m.radius()).c_str());
  for (size_t i = 0; i < m.meshes.size(); ++i) {
    const MeshData& md = m.meshes[i];
    std::string tex = md.tex_name.empty() ? "-" : repr_text(md.tex_name);
    if (!md.tex_path.empty()) tex += " -> " + md.tex_path;
    // The texture text has four outcomes: a decoded image adds its size, as in "256x128"; a name
    // without a path reads "(not found)"; a name with a path but no image reads "(not decoded)";
    // and a mesh with no name, path or image shows just "-".
    if (md.tex_rgba)
      tex += " " + std::to_string(md.tex_rgba->width) + "x" + std::to_string(md.tex_rgba->height);
    else if (!md.tex_name.empty())
      tex += md.tex_path.empty() ? " (not found)" : " (not decoded)";
    std::printf("  [%zu] %s: %s, %zu vertices, %zu triangles, %s%s, alpha %s, texture %s\n", i,
                repr_text(md.name).c_str(), md.mesh_type == 0 ? "skin" : "rigid", md.vertex_count(),
                md.triangle_count(), md.alpha_mode.c_str(), md.two_sided ? " two-sided" : "",
                num(md.diffuse_alpha).c_str(), tex.c_str());
    // The cast makes the argument match %lld whatever integer type the field has.
    if (md.mesh_type != 0) std::printf("      rigid_bone: %lld\n", static_cast<long long>(md.rigid_bone));
  }
  if (m.skeleton)
    std::printf("  skeleton: %zu bones, %zu hooks, fps %d, bon_type %u\n", m.skeleton->bones.size(),
                m.skeleton->hooks.size(), m.skeleton->fps, unsigned(m.skeleton->bon_type));
  if (m.manifest) {
    std::printf("  manifest: %s (version %d), %zu actions\n", m.manifest->filepath.c_str(),
                m.manifest->version, m.manifest->actions.size());
    Animator a = animator_for(m);
    // The vector returned here lives until the loop ends, and the records in it point into a,
    // declared just above.
    for (const ActionFacts& f : action_facts(a)) {
      std::string clip = f.action->stck_path.empty() ? "-" : f.action->stck_path;
      if (f.clip)
        clip += ", " + std::to_string(f.clip->nframes) + " frames at " + std::to_string(f.clip->fps) + " fps";
      if (!f.error.empty()) clip += " (" + f.error + ")";
      std::printf("    %s [%s]: %s\n", repr_text(f.action->name).c_str(), repr_text(f.action->fname).c_str(),
                  clip.c_str());
    }
  }
  if (m.ecm)
    std::printf("  ecm: %s (version %s), %zu effect blocks, %zu event effects, %lld sound events\n",
                m.ecm->path.c_str(), m.ecm->version.empty() ? "-" : m.ecm->version.c_str(), m.ecm->gfx.size(),
                m.ecm->act_gfx.size(), static_cast<long long>(m.ecm->sfx_count));
  for (const Warning& w : m.warnings)
    std::printf("  %s: %s\n", std::string(level_name(w.level)).c_str(), w.text.c_str());
}

}  // namespace

int cli_info(const std::vector<std::string>& args) {
  bool json = false;
  std::vector<std::string> paths;
  for (const std::string& a : args) {
    if (a == "--json")
      json = true;
    else if (!a.empty() && a[0] != '-')
      paths.push_back(a);
  }
  // Checked after all arguments are read, so --json may stand before or after the paths.
  if (paths.empty()) {
    std::printf("usage: tessaro --info [--json] PATH...\n");
    return 1;
  }
  // Standard output is data in the JSON form: status lines go to the error stream.
  if (json) set_console_destination(stderr);
  int rc = 0;
  for (const std::string& p : paths) {
    // The try block sits inside the loop, so one path that fails is reported and the remaining
    // ones are still processed.
    try {
      // Loaded from the absolute path as the window loads it; the summary
      // keeps the path as it was typed.
      Model m = load_model(absolute_path(p));
      m.source_path = p;
      // The whole object is built and serialised before printf runs, so a failure there leaves no
      // partial line. Indent -1 keeps the object on one line, and the replace handler substitutes
      // invalid UTF-8, for instance in a file name, where the default would throw.
      if (json)
        std::printf("%s\n", model_json(m).dump(-1, ' ', false, Json::error_handler_t::replace).c_str());
      else
        print_text(m);
    } catch (const std::exception& e) {
      // Never set back to 0, so a single failure decides the exit code even if later paths load.
      rc = 1;
      if (json) {
        Json j;
        j["source_path"] = p;
        j["error"] = e.what();
        j["error_kind"] = error_kind(e);
        // The replace handler matters more here: an exception thrown inside this catch block would
        // leave the loop and end the run for the remaining paths.
        std::printf("%s\n", j.dump(-1, ' ', false, Json::error_handler_t::replace).c_str());
      } else {
        std::printf("TESSARO: не загружено '%s': %s\n", p.c_str(), repr_exception(e).c_str());
      }
    }
    // Flushed after each path, so a program reading a pipe gets each result as soon as it is
    // ready.
    std::fflush(stdout);
  }
  if (json) set_console_destination(nullptr);
  return rc;
}

}  // namespace tessaro
