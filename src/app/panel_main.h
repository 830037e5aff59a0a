// The main panel: what is open, the model's files, animation, effects and
// textures, the view options and the open model's diagnostics, plus the two
// texts it copies (the model card and the diagnostics log).
//
// The card and log texts are GL-free and take the scene records directly,
// so the headless --card tool prints exactly what the panel copies. They use
// the current interface language (i18n.h).
#pragma once

#include <string>
#include <vector>

#include "app/viewer.h"

namespace tessaro {

class Animator;
struct Model;

// Width of the main panel in pixels.
inline constexpr float PANEL_W = 340.0f;

// The entry file shown for a model: its source path, or its .ski when the
// source path is empty.
std::string entry_file(const Model& model);

// The model card: model name, the four model files, the counts, the action
// list (when `anim` has actions), the effect list (when `effect_rows` > 0;
// `effects_text` is its lines joined by line feeds) and the textures. Lines
// joined by line feeds, none after the last. Empty without a model.
std::string model_card_text(const Model* model, const Animator* anim, size_t effect_rows = 0,
                            const std::string& effects_text = "");
// The card of the viewer's open model.
std::string model_card_text(const App& app);

// "[LEVEL] message" per diagnostic in the order added, joined by line feeds.
std::string diag_log_text(const std::vector<Diagnostic>& diags);
// The diagnostics ordered by rank (errors, warnings, info, others), equal
// ranks in the order added.
std::vector<const Diagnostic*> diags_by_rank(const std::vector<Diagnostic>& diags);
// The level whose colour the Diagnostics header takes: "error" when there is
// an error, else "warn" when there is a warning, else "info".
std::string worst_level(const std::vector<Diagnostic>& diags);
// Height in pixels of the diagnostics list for n entries: min(240, 20 + 18 n).
float diag_list_height(size_t n);

// Draws the main panel; called once per interface frame.
void draw_main_panel(App& app);

}  // namespace tessaro
