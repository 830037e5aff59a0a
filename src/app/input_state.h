// The viewer's input state: held buttons, the pointer and the automation
// steps already run.
//
// Owner: viewer_input.cpp, the only code that writes an InputState.
#pragma once

#include <set>

namespace tessaro {

// Mouse buttons as the viewer numbers them (GLFW's numbers + 1).
inline constexpr int MOUSE_LEFT = 1;
inline constexpr int MOUSE_RIGHT = 2;
inline constexpr int MOUSE_MIDDLE = 3;

struct InputState {
  // Buttons pressed over the scene (a press Dear ImGui claimed is never
  // recorded, so a drag that starts on a panel never turns the camera).
  std::set<int> held;
  // Last pointer position in window coordinates (pixels, y down).
  bool have_pointer = false;
  double last_x = 0.0, last_y = 0.0;
  // Automation steps already run (each runs at most once).
  bool drop_done = false, pan_done = false, nav_done = false, keys_done = false;
};

}  // namespace tessaro
