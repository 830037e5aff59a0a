// The main panel's own state.
//
// Owner: panel_main.cpp, the only code that writes a MainPanel.
#pragma once

namespace tessaro {

struct MainPanel {
  // Height of the content at the end of the previous frame; the window's
  // height follows it.
  float content_height = 0.0f;
  // The diagnostics are also shown in a selectable text field.
  bool show_debug_raw = false;
};

}  // namespace tessaro
