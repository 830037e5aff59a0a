// The main panel: what is open, the model's files, animation, effects and
// textures, the view options and the open model's diagnostics. The texts it
// copies are GL-free (app/core/model_card.h, app/core/diagnostics.h).
#pragma once

#include "app/main_panel_state.h"

namespace tessaro {

class App;

// Width of the main panel in pixels.
inline constexpr float PANEL_W = 340.0f;

// Draws the main panel; called once per interface frame.
void draw_main_panel(App& app);

}  // namespace tessaro
