// The viewer's window: GLFW, the OpenGL context and the Dear ImGui context
// around the App, and the program's entry.
#pragma once

#include <string>
#include <vector>

#include "app/viewer_args.h"

struct GLFWwindow;

namespace tessaro {

// Creates the Dear ImGui context for `window`, loads the interface font
// (18 px) into its atlas, then starts the GLFW and OpenGL3 back ends.
// Returns the font's one-line description. With `background_font` a start
// without a cached atlas draws with the first frames' characters while the
// full atlas is rasterised on a worker thread (see refresh_ui_font).
std::string create_ui_context(GLFWwindow* window, bool background_font = false);
// Between frames: swaps in the full atlas once it is ready and uploads it.
void refresh_ui_font();
void destroy_ui_context();
// Opens the window, runs the frame loop until it closes; returns the exit code.
int run_viewer(const ViewerArgs& args);
// The window toolkit's error callback: each error becomes a "glfw: …" error
// record of the log. Callable before glfwInit.
void install_glfw_reporting();
// Where the current context offers debug output (GL 4.3 or KHR_debug), the
// driver's messages become "gl: …" records, high severity an error, medium a
// warning, low info; notifications (per-object chatter of some drivers,
// every frame) stay off. False when the context offers none.
bool install_gl_debug();
// The program: a command-line tool when one is asked for, else the viewer.
// `args` are the arguments after the program's name, UTF-8.
int app_main(const std::vector<std::string>& args);
// The same with a C argument vector whose strings are UTF-8.
int app_main(int argc, char** argv);

}  // namespace tessaro
