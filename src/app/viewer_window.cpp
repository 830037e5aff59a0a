// The window: GLFW start-up, the Dear ImGui context and the frame loop (see
// viewer_window.h).
#include "app/viewer_window.h"

#include <epoxy/gl.h>
// epoxy provides the GL declarations; GLFW must not include its own.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <cstdio>
#include <exception>
#include <memory>

#include "app/display_errors.h"
#include "app/viewer.h"
#include "app/viewer_input.h"
#include "brand.h"
#include "formats/repr.h"
#include "logbuf.h"
#include "platform/console.h"
#include "platform/fs.h"
#include "ui/imgui/fonts_imgui.h"

namespace tessaro {

namespace {

constexpr int WINDOW_WIDTH = 1280;
constexpr int WINDOW_HEIGHT = 800;

// The window toolkit's and the GL driver's own reports go to the log with
// their levels.
void on_glfw_error(int, const char* text) { log_record(Level::error, "glfw", text ? text : ""); }

void GLAPIENTRY on_gl_debug(GLenum, GLenum, GLuint, GLenum severity, GLsizei length, const GLchar* message,
                            const void*) {
  if (!message) return;
  const Level level = severity == GL_DEBUG_SEVERITY_HIGH     ? Level::error
                      : severity == GL_DEBUG_SEVERITY_MEDIUM ? Level::warn
                                                             : Level::info;
  log_record(level, "gl",
             length >= 0 ? std::string_view(message, size_t(length)) : std::string_view(message));
}

void on_framebuffer_size(GLFWwindow* window, int width, int height) {
  if (auto* app = static_cast<App*>(glfwGetWindowUserPointer(window))) app->on_resize(width, height);
}

}  // namespace

void install_glfw_reporting() { glfwSetErrorCallback(on_glfw_error); }

bool install_gl_debug() {
  if (epoxy_gl_version() < 43 && !epoxy_has_gl_extension("GL_KHR_debug")) return false;
  glEnable(GL_DEBUG_OUTPUT);
  glDebugMessageCallback(on_gl_debug, nullptr);
  glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DEBUG_SEVERITY_NOTIFICATION, 0, nullptr, GL_FALSE);
  return true;
}

std::string create_ui_context(GLFWwindow* window, bool background_font) {
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  // The viewer writes no files of its own beside the user's settings.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  ImGui::StyleColorsDark();
  // The interface font joins the atlas before the OpenGL3 renderer builds
  // the font texture from it.
  UiFontOptions options;
  options.background = background_font;
  const UiFont font = load_ui_font(io, options);
  ImGui_ImplGlfw_InitForOpenGL(window, true);
  ImGui_ImplOpenGL3_Init("#version 330 core");
  return font.info;
}

void refresh_ui_font() {
  if (!poll_ui_font(ImGui::GetIO())) return;
  ImGui_ImplOpenGL3_DestroyFontsTexture();
  ImGui_ImplOpenGL3_CreateFontsTexture();
}

void destroy_ui_context() {
  finish_ui_font();
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext();
}

int run_viewer(const ViewerArgs& args) {
  install_glfw_reporting();
  if (!glfwInit()) {
    std::printf("TESSARO: окно не открыто: GLFW не запустился.\n");
    return 1;
  }
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
  glfwWindowHint(GLFW_SAMPLES, 4);
  GLFWwindow* window = glfwCreateWindow(WINDOW_WIDTH, WINDOW_HEIGHT, TITLE, nullptr, nullptr);
  if (!window) {
    std::printf("TESSARO: окно не открыто: нет контекста OpenGL 3.3.\n");
    glfwTerminate();
    return 1;
  }
  glfwMakeContextCurrent(window);
  glfwSwapInterval(1);
  glEnable(GL_MULTISAMPLE);
  install_gl_debug();

  int code = 0;
  // Self-test runs draw every frame with the full atlas, so that what they
  // print and capture never depends on when the worker finishes.
  const bool selftest = get_env("TESSARO_SELFTEST_FRAMES").has_value();
  const std::string font_info = create_ui_context(window, !selftest);
  print_line("TESSARO: " + font_info);
  try {
    App app(window, args, read_viewer_env());
    glfwSetWindowUserPointer(window, &app);
    glfwSetFramebufferSizeCallback(window, on_framebuffer_size);
    install_input_callbacks(window);
    // The first frame has no previous one: it advances nothing, however long
    // the start took.
    const double start = glfwGetTime();
    double last = -1.0;
    while (!glfwWindowShouldClose(window)) {
      keep_display_errors_nonfatal();
      glfwPollEvents();
      const double t = glfwGetTime() - start;
      // TESSARO_SELFTEST_DT replaces the measured time, so runs repeat exactly.
      const double measured = last < 0 ? 0.0 : t - last;
      app.on_render(t, app.env().fixed_dt ? *app.env().fixed_dt : measured);
      last = t;
      glfwSwapBuffers(window);
      refresh_ui_font();
    }
    glfwSetWindowUserPointer(window, nullptr);
  } catch (const std::exception& e) {
    print_line("TESSARO: окно закрыто из-за сбоя: " + repr_exception(e));
    code = 1;
  }
  destroy_ui_context();
  glfwDestroyWindow(window);
  glfwTerminate();
  return code;
}

}  // namespace tessaro
