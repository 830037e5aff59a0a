#ifdef _WIN32
// Raising the window on Windows through its native handle: restored when
// minimised, then made the foreground window.
// clang-format off
#include <windows.h>
// clang-format on
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_WIN32
#include <GLFW/glfw3native.h>

#include "app/instance_server.h"
#include "formats/repr.h"
#include "platform/console.h"

namespace tessaro {

void bring_to_front(GLFWwindow* window) {
  HWND win_hwnd = window ? glfwGetWin32Window(window) : nullptr;
  if (!win_hwnd) return;
  ShowWindow(win_hwnd, SW_RESTORE);
  // Windows lets a process take the foreground only in some states; when it
  // refuses, the taskbar button flashes instead.
  if (!SetForegroundWindow(win_hwnd))
    print_line("TESSARO: окно не поднято на передний план: " +
               repr_error("OSError", "SetForegroundWindow: " + std::to_string(GetLastError())));
}

}  // namespace tessaro
#endif
