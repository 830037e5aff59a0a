// The CPU side of one viewer frame with a 120-bone model playing and the
// main panel shown: the playback step (advance, pose, palette upload) and
// the interface pass (the main panel built into Dear ImGui's draw lists).
// GPU work (mesh draws, the interface's draw-data submission) is left out.
//
// The frame benchmarks need a window: run under a display (for instance
// xvfb-run); without one they are skipped.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <memory>
#include <string>

#include "app/core/pose_box.h"
#include "app/core/start_action.h"
#include "app/panel_main.h"
#include "app/playback.h"
#include "app/viewer.h"
#include "app/viewer_window.h"
#include "formats/bon.h"
#include "formats/smd.h"
#include "hidden_viewer.h"
#include "render/shaders.h"
#include "scene/model.h"
#include "support/scene_writer.h"

namespace tessaro {
namespace {

constexpr double FRAME_DT = 1.0 / 60.0;

const std::string& big_model() {
  static testing::TempTree tree("panel_bench");
  static const std::string ecm = testing::write_big_model(tree, {.bones = 120, .actions = 60, .frames = 30});
  return ecm;
}

// GL-free: what the playback step does on the CPU besides the one uniform
// write: advance the animator (sampling the pose) and lay out the palette.
void BM_PlaybackCpu120Bones(benchmark::State& state) {
  const Model model = load_model(big_model());
  Animator anim(*model.skeleton, &*model.manifest);
  autoselect_action(anim);
  anim.playing = true;
  for (auto _ : state) {
    anim.advance(FRAME_DT);
    std::vector<float> data = palette_upload_data(anim, MAX_BONES);
    benchmark::DoNotOptimize(data.data());
  }
}
BENCHMARK(BM_PlaybackCpu120Bones);

// A hidden window with the viewer on the 120-bone model, made once.
struct Viewer : HiddenViewer {
  Viewer() : HiddenViewer("panel bench", ViewerArgs{big_model()}) {}
};

Viewer& viewer() {
  static Viewer v;
  return v;
}

// One frame's CPU work: the playback step, then the interface pass with the
// main panel, up to the finished draw lists.
void BM_FrameCpu120BonesPanel(benchmark::State& state) {
  Viewer& v = viewer();
  if (!v.app) {
    state.SkipWithError("no window (run under a display)");
    return;
  }
  App& app = *v.app;
  if (!app.animator() || !app.animator()->clip()) {
    state.SkipWithError("the model did not open with a playing clip");
    return;
  }
  app.playback.playing = true;
  double t = 0.0;
  for (auto _ : state) {
    t += FRAME_DT;
    playback_step(app, FRAME_DT);
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    app.toast.now = t;
    draw_main_panel(app);
    ImGui::Render();
    benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
  }
  state.counters["bones"] = app.animator()->bone_count();
  state.counters["draw_vertices"] = ImGui::GetDrawData()->TotalVtxCount;
}
BENCHMARK(BM_FrameCpu120BonesPanel)->Unit(benchmark::kMicrosecond);

// The palette's uniform write alone (the driver's side of the upload).
void BM_PaletteUniformWrite(benchmark::State& state) {
  Viewer& v = viewer();
  if (!v.app || !v.app->animator()) {
    state.SkipWithError("no window (run under a display)");
    return;
  }
  App& app = *v.app;
  for (auto _ : state) upload_palette(app.skin_program(), app.skin_len(), *app.animator());
  glFinish();
}
BENCHMARK(BM_PaletteUniformWrite)->Unit(benchmark::kMicrosecond);

// The interface pass alone.
void BM_PanelOnly(benchmark::State& state) {
  Viewer& v = viewer();
  if (!v.app) {
    state.SkipWithError("no window (run under a display)");
    return;
  }
  App& app = *v.app;
  for (auto _ : state) {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    draw_main_panel(app);
    ImGui::Render();
    benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
  }
}
BENCHMARK(BM_PanelOnly)->Unit(benchmark::kMicrosecond);

// The main panel into Dear ImGui's draw lists, without the window back
// end's per-frame queries of the display server.
void BM_PanelWithoutBackend(benchmark::State& state) {
  Viewer& v = viewer();
  if (!v.app) {
    state.SkipWithError("no window (run under a display)");
    return;
  }
  App& app = *v.app;
  ImGuiIO& io = ImGui::GetIO();
  for (auto _ : state) {
    io.DisplaySize = ImVec2(1280, 800);
    io.DeltaTime = float(FRAME_DT);
    ImGui::NewFrame();
    draw_main_panel(app);
    ImGui::Render();
    benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
  }
}
BENCHMARK(BM_PanelWithoutBackend)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tessaro
