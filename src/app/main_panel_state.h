// The main panel's own state.
//
// Owner: panel_main.cpp, the only code that writes a MainPanel.
#pragma once

namespace tessaro {

struct MainPanel {
  // Measured at the end of the previous frame (window pixels): the height
  // above the sections' scrolling region and the height of the sections in
  // it; the window's height follows them.
  float top_height = 0.0f;
  float sections_height = 0.0f;
  // The window's place and size at the end of the previous frame.
  float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
  // The height the user gave the window by resizing it; 0 until then.
  float user_height = 0.0f;
  // The diagnostics are also shown in a selectable text field.
  bool show_debug_raw = false;
};

}  // namespace tessaro
