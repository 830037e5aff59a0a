// The texts the main panel copies (see model_card.h).
#include "app/core/model_card.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "i18n.h"
#include "platform/lookup.h"
#include "scene/animator.h"
#include "scene/model.h"

namespace tessaro {

// Builds the plain text that the panel copies. model_card_text gathers its lines in a vector and
// joins them at the end, so an empty element becomes a blank line between sections and no line
// feed trails. The action and effect lists each enter as a single element that may already hold
// line feeds of its own. Those two sections and the textures appear only when they have rows,
// while the file list keeps its four entries and marks a missing path.
std::string entry_file(const Model& model) {
  return model.source_path.empty() ? model.ski_path : model.source_path;
}

std::string ecm_path(const Model& m) { return m.ecm ? m.ecm->path : std::string(); }
std::string smd_path(const Model& m) { return m.manifest ? m.manifest->filepath : std::string(); }

std::string model_card_text(const Model* model, const Animator* anim, size_t effect_rows,
                            const std::string& effects_text) {
  if (!model) return {};
  const Model& m = *model;
  std::vector<std::string> lines;
  lines.push_back(t("sec.model") + ": " + last_component(entry_file(m)));
  lines.emplace_back();
  lines.push_back(t("sec.files"));
  const std::pair<const char*, std::string> files[] = {
      {".ecm", ecm_path(m)}, {".smd", smd_path(m)}, {".ski", m.ski_path}, {".bon", m.bon_path}};
  for (const auto& [ext, path] : files) {
    // Two spaces, the extension padded to five columns and one more space make 8 characters plus
    // the terminator, so 16 bytes suffice for these four literals.
    char head[16];
    std::snprintf(head, sizeof head, "  %-5s ", ext);
    lines.push_back(head + (path.empty() ? t("files.missing") : path));
  }
  lines.emplace_back();
  // A model without a skeleton is counted as having zero bones.
  const size_t bones = m.skeleton ? m.skeleton->bones.size() : 0;
  lines.push_back("  " + tn("n.verts", m.vertex_count()) + " · " + tn("n.tris", m.triangle_count()) + " · " +
                  tn("n.parts", m.meshes.size()) + " · " + tn("n.bones", bones));
  if (anim && !anim->actions().empty()) {
    lines.emplace_back();
    lines.push_back(t("sec.anim") + " (" + std::to_string(anim->actions().size()) + ")");
    lines.push_back(actions_text(anim));
  }
  if (effect_rows > 0) {
    lines.emplace_back();
    // The number comes from the caller and is not counted from effects_text, so both must describe
    // the same rows.
    lines.push_back(t("sec.effects") + " (" + std::to_string(effect_rows) + ")");
    lines.push_back(effects_text);
  }
  if (!m.meshes.empty()) {
    lines.emplace_back();
    lines.push_back(t("sec.textures"));
    for (const MeshData& md : m.meshes)
      lines.push_back("  " + (md.tex_name.empty() ? std::string("?") : md.tex_name) + "\t" +
                      (md.tex_path.empty() ? t("tex.missing") : md.tex_path));
  }
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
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
    // The dash keeps the second column filled when an action has no clip file.
    out += a.fname.empty() ? "-" : a.fname;
  }
  return out;
}

}  // namespace tessaro
