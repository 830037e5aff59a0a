// The CPU side of one viewer frame with effects: the playback step, the
// effects' update and batch streams with the vertex data the renderers
// upload, and the interface pass with the main panel (Effects section
// included), up to the GL calls. For the demo model and for the demo figure
// carrying 50 effects with 20,000 live particles in all.
//
// Needs a window: run under a display (for instance xvfb-run); without one
// the benchmarks are skipped.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <memory>
#include <string>
#include <vector>

#include "app/panel_main.h"
#include "app/playback.h"
#include "app/viewer.h"
#include "app/viewer_window.h"
#include "hidden_viewer.h"
#include "render/gfx/gfx_renderers.h"
#include "scene/animator.h"
#include "support/demo_writer.h"
#include "support/doc_writer.h"
#include "support/gfx_writer.h"
#include "support/scratch.h"
#include "support/writer.h"

namespace tessaro {
namespace {

constexpr double FRAME_DT = 1.0 / 60.0;

// The demo, and the demo figure with 50 always-on effects on its hooks, each
// two emitters of 200 live particles (100 a second for 2 seconds).
std::string demo_model() {
  static const std::string ski = testing::write_demo(testing::scratch_dir("effects_frame_demo"));
  return ski;
}

std::string fifty_model() {
  static const std::string ski = [] {
    const std::string dir = testing::scratch_dir("effects_frame_fifty");
    const std::string ski = testing::write_demo(dir);
    testing::KeyValues keys = {{"EmissionRate", "100"},
                               {"TTL", "2"},
                               {"Angle", "0.5"},
                               {"Speed", "0.5"},
                               {"TexFile", testing::DEMO_SPRITE}};
    testing::GfxDesc d;
    d.elements = {testing::bare_emitter("a", keys), testing::bare_emitter("b", keys)};
    testing::write_file(dir + "/gfx/many.gfx", testing::write_gfx(d));
    testing::EcmDesc e = testing::demo_ecm_desc();
    e.blocks.clear();
    const char* hooks[] = {"CC_head", "HH_weapon", "HH_root"};
    for (int i = 0; i < 50; ++i)
      e.blocks.push_back({{{"FxFilePath", "many.gfx"}, {"HookName", hooks[i % 3]}}, {}, {}});
    testing::write_file(dir + "/demo.ecm", testing::write_ecm(e));
    return ski;
  }();
  return ski;
}

struct Viewer : HiddenViewer {
  Viewer() : HiddenViewer("effects frame bench", ViewerArgs{demo_model()}) {}
};

Viewer& viewer() {
  static Viewer v;
  return v;
}

void frame(benchmark::State& state, const std::string& model) {
  Viewer& v = viewer();
  if (!v.app) {
    state.SkipWithError("no window (run under a display)");
    return;
  }
  App& app = *v.app;
  app.open_model(model);
  if (!app.effects.group) {
    state.SkipWithError("the model opened without effects");
    return;
  }
  EffectGroup& group = *app.effects.group;
  const Matrix base = spin_model_matrix(0.0);
  std::vector<float> verts;
  auto effects_cpu = [&] {
    group.update(FRAME_DT);
    const std::vector<Mat4f>* bones = app.animator() ? &app.animator()->bone_world() : nullptr;
    size_t n = 0;
    for (const ParticleGroup& g : group.draw_groups(base, bones))
      for (const ParticleBatch& b : g.batches) expand_particles(b, verts), n += verts.size();
    for (const MeshGroup& g : group.mesh_groups(base, bones))
      for (const MeshBatch& b : g.batches) interleave_mesh(b, verts), n += verts.size();
    for (const MeshGroup& g : group.cyl_groups(base, bones, {0, 0, 3}))
      for (const MeshBatch& b : g.batches) interleave_mesh(b, verts), n += verts.size();
    return n;
  };
  for (int i = 0; i < 150; ++i) effects_cpu();  // a steady cloud
  double t = 0.0;
  for (auto _ : state) {
    t += FRAME_DT;
    playback_step(app, FRAME_DT);
    benchmark::DoNotOptimize(effects_cpu());
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    app.toast.now = t;
    draw_main_panel(app);
    ImGui::Render();
    benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
  }
  state.counters["effects"] = double(group.effect_count());
  state.counters["live"] = double(group.live_particle_count());
}

void BM_FrameCpuDemoEffects(benchmark::State& state) { frame(state, demo_model()); }
BENCHMARK(BM_FrameCpuDemoEffects)->Unit(benchmark::kMicrosecond);

void BM_FrameCpu50Effects(benchmark::State& state) { frame(state, fifty_model()); }
BENCHMARK(BM_FrameCpu50Effects)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tessaro
