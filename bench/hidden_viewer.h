// The viewer in a hidden 1280 x 800 window, for the benchmarks that time a
// frame's CPU work (panel, log pane, effects).
#pragma once

#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <memory>

#include "app/viewer.h"
#include "app/viewer_window.h"

namespace tessaro {

// `window` and `app` stay null when no GL 3.3 context can be had.
struct HiddenViewer {
  GLFWwindow* window = nullptr;
  std::unique_ptr<App> app;

  HiddenViewer(const char* title, const ViewerArgs& args) {
    if (!glfwInit()) return;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    window = glfwCreateWindow(1280, 800, title, nullptr, nullptr);
    if (!window) return;
    glfwMakeContextCurrent(window);
    create_ui_context(window);
    app = std::make_unique<App>(window, args, ViewerEnv{});
  }
};

}  // namespace tessaro
