// The main panel: what is open, the model's files, animation, effects and
// textures, the view options and the open model's diagnostics. The texts it
// copies are GL-free (app/core/model_card.h, app/core/diagnostics.h).
#pragma once

namespace tessaro {

class App;

// Width of the main panel in pixels.
inline constexpr float PANEL_W = 340.0f;

// The main panel's own state. Owner: panel_main.cpp, the only code that
// writes it.
struct MainPanel {
  // Height of the content at the end of the previous frame; the window's
  // height follows it.
  float content_height = 0.0f;
  // The diagnostics are also shown in a selectable text field.
  bool show_debug_raw = false;
};

// Draws the main panel; called once per interface frame.
void draw_main_panel(App& app);

}  // namespace tessaro
