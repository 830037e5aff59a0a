// Start-up to the first drawn frame with each interface font: GLFW, an
// OpenGL 3.3 window, the Dear ImGui context with the font, the stock GLFW and
// OpenGL3 backends (which upload the font texture), and one frame of Russian
// and Chinese text, finished on the GPU. Needs a display (Xvfb will do).
//
//   default   Dear ImGui's own Latin-1 font
//   cjk_cold  the CJK font rasterised (no cache)
//   cjk_warm  the CJK font read back from the atlas cache
//   cjk_cold_background  no cache: a small atlas of the first frames'
//             characters, the full one rasterised (and cached) on a worker
//             thread, waited for after the timing
#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "platform/fs.h"
#include "ui/imgui/fonts_imgui.h"

namespace {

namespace fs = std::filesystem;

const char* NOTO = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
enum Kind { DEFAULT_FONT, CJK_COLD, CJK_WARM, CJK_COLD_BACKGROUND };

std::string cache_dir() {
  return tessaro::path_utf8(fs::temp_directory_path() / "tessaro_font_startup_cache");
}

// A cache folder emptied before each start, as after a first install.
std::string empty_cache_dir() {
  const fs::path dir = fs::temp_directory_path() / "tessaro_font_startup_cold_cache";
  std::error_code ec;
  fs::remove_all(dir, ec);
  return tessaro::path_utf8(dir);
}

// One start-up; its milliseconds up to the finished first frame, or a
// negative value when no window could be made.
double start_and_draw(Kind kind, benchmark::State& state) {
  const auto t0 = std::chrono::steady_clock::now();
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  glfwWindowHint(GLFW_SAMPLES, 4);
  GLFWwindow* window = glfwCreateWindow(1280, 800, "font start-up", nullptr, nullptr);
  if (!window) return -1;
  glfwMakeContextCurrent(window);
  glfwSwapInterval(0);
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  if (kind == DEFAULT_FONT) {
    io.Fonts->AddFontDefault();
  } else {
    tessaro::UiFontOptions o;
    o.candidates = std::vector<tessaro::FontCandidate>{{NOTO, 2}};
    o.cache_dir = kind == CJK_WARM ? cache_dir() : std::string();
    if (kind == CJK_COLD_BACKGROUND) {
      state.PauseTiming();
      o.cache_dir = empty_cache_dir();
      state.ResumeTiming();
      o.background = true;
    }
    tessaro::UiFont f = tessaro::load_ui_font(io, o);
    if (!f.font || f.from_cache != (kind == CJK_WARM)) state.SkipWithError(f.info.c_str());
  }
  ImGui_ImplGlfw_InitForOpenGL(window, true);
  ImGui_ImplOpenGL3_Init("#version 330 core");
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplGlfw_NewFrame();
  ImGui::NewFrame();
  ImGui::Begin("Просмотр модели");
  ImGui::TextUnformatted("Модель: 武器 匕首 杖 — 12 345 вершин");
  ImGui::End();
  ImGui::Render();
  glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  glfwSwapBuffers(window);
  glFinish();
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();

  state.PauseTiming();
  tessaro::finish_ui_font();
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext();
  glfwDestroyWindow(window);
  state.ResumeTiming();
  return ms;
}

void fill_cache() {
  ImGui::CreateContext();
  tessaro::UiFontOptions o;
  o.candidates = std::vector<tessaro::FontCandidate>{{NOTO, 2}};
  o.cache_dir = cache_dir();
  tessaro::load_ui_font(ImGui::GetIO(), o);
  ImGui::DestroyContext();
}

// The display connection is made once: its cost is the same for every font.
bool open_display(benchmark::State& state) {
  glfwSetErrorCallback([](int code, const char* text) { std::fprintf(stderr, "GLFW %d: %s\n", code, text); });
  if (glfwInit()) return true;
  state.SkipWithError("no display (is DISPLAY set?)");
  return false;
}

void run(benchmark::State& state, Kind kind) {
  if (kind != DEFAULT_FONT && !fs::exists(NOTO)) {
    state.SkipWithError("fonts-noto-cjk is not installed");
    return;
  }
  if (kind == CJK_WARM) fill_cache();  // outside the timing
  if (!open_display(state)) return;
  for (auto _ : state) {
    if (start_and_draw(kind, state) < 0) {
      state.SkipWithError("no OpenGL 3.3 window");
      break;
    }
  }
  glfwTerminate();
}

// Default and warm start-ups alternated, so that a busy machine weighs on
// both alike; reports the medians and their ratio.
void BM_StartupWarmOverDefault(benchmark::State& state) {
  if (!fs::exists(NOTO)) {
    state.SkipWithError("fonts-noto-cjk is not installed");
    return;
  }
  fill_cache();
  if (!open_display(state)) return;
  std::vector<double> plain, warm;
  for (auto _ : state) {
    for (Kind k : {DEFAULT_FONT, CJK_WARM}) {
      auto t0 = std::chrono::steady_clock::now();
      state.PauseTiming();
      state.ResumeTiming();
      if (!start_and_draw(k, state)) {
        state.SkipWithError("no OpenGL 3.3 window");
        glfwTerminate();
        return;
      }
      (k == DEFAULT_FONT ? plain : warm)
          .push_back(
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
  }
  glfwTerminate();
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  state.counters["default_ms"] = median(plain);
  state.counters["warm_ms"] = median(warm);
  state.counters["ratio"] = median(warm) / std::max(median(plain), 1e-9);
}

// Warm, cold and cold background start-ups alternated: the cold ones'
// medians over the warm one's (cold: the full atlas rasterised before the
// first frame).
void BM_StartupColdOverWarm(benchmark::State& state) {
  if (!fs::exists(NOTO)) {
    state.SkipWithError("fonts-noto-cjk is not installed");
    return;
  }
  fill_cache();
  if (!open_display(state)) return;
  std::vector<double> times[3];
  const Kind kinds[3] = {CJK_WARM, CJK_COLD, CJK_COLD_BACKGROUND};
  for (auto _ : state) {
    for (int k = 0; k < 3; ++k) {
      const double ms = start_and_draw(kinds[k], state);
      if (ms < 0) {
        state.SkipWithError("no OpenGL 3.3 window");
        glfwTerminate();
        return;
      }
      times[k].push_back(ms);
    }
  }
  glfwTerminate();
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  const double warm = std::max(median(times[0]), 1e-9);
  state.counters["warm_ms"] = median(times[0]);
  state.counters["cold_ms"] = median(times[1]);
  state.counters["cold_bg_ms"] = median(times[2]);
  state.counters["cold_ratio"] = median(times[1]) / warm;
  state.counters["cold_bg_ratio"] = median(times[2]) / warm;
}

void BM_StartupDefaultFont(benchmark::State& s) { run(s, DEFAULT_FONT); }
void BM_StartupCjkColdBackground(benchmark::State& s) { run(s, CJK_COLD_BACKGROUND); }
void BM_StartupCjkWarm(benchmark::State& s) { run(s, CJK_WARM); }
void BM_StartupCjkCold(benchmark::State& s) { run(s, CJK_COLD); }

BENCHMARK(BM_StartupDefaultFont)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_StartupCjkWarm)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_StartupCjkCold)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_StartupCjkColdBackground)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_StartupWarmOverDefault)->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_StartupColdOverWarm)->Unit(benchmark::kMillisecond)->Iterations(7);

}  // namespace
