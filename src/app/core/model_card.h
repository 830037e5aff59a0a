// The texts the main panel copies about the open model: the model card and
// the action list. They take the scene records directly, so the headless
// --card tool prints exactly what the panel copies, in the current interface
// language (i18n.h).
#pragma once

#include <cstddef>
#include <string>

namespace tessaro {

class Animator;
struct Model;

// The entry file shown for a model: its source path, or its .ski when the
// source path is empty.
std::string entry_file(const Model& model);
// The model's .ecm and .smd paths, "" when it has none.
std::string ecm_path(const Model& model);
std::string smd_path(const Model& model);

// The model card: model name, the four model files, the counts, the action
// list (when `anim` has actions), the effect list (when `effect_rows` > 0;
// `effects_text` is its lines joined by line feeds) and the textures. Lines
// joined by line feeds, none after the last. Empty without a model.
std::string model_card_text(const Model* model, const Animator* anim, size_t effect_rows = 0,
                            const std::string& effects_text = "");

// One line per action: name, a tab, clip file name or "-"; joined by line
// feeds, none at the end. Empty without an animator.
std::string actions_text(const Animator* anim);

}  // namespace tessaro
