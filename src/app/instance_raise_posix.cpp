#ifndef _WIN32
// Raising the window where the window toolkit talks to the display server:
// a restore when it is minimised, then its focus request, and the urgency
// hint for window managers that do not hand the focus to a program.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "app/instance_server.h"

namespace tessaro {

void bring_to_front(GLFWwindow* window) {
  if (!window) return;
  if (glfwGetWindowAttrib(window, GLFW_ICONIFIED)) glfwRestoreWindow(window);
  glfwFocusWindow(window);
  glfwRequestWindowAttention(window);
}

}  // namespace tessaro
#endif
