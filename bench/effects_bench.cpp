// Per-frame costs of the effects: one emitter full to HARD_CAP (update and
// snapshot), and a model's group of 50 effects holding 20,000 live
// particles (update and every batch stream). Each reports the heap
// allocations per frame, counted by a global operator new: the steady state
// must allocate nothing.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "render/gfx/gfx_renderers.h"
#include "scene/effects.h"
#include "scene/model.h"
#include "support/demo_writer.h"
#include "support/gfx_writer.h"
#include "support/scratch.h"

namespace {
std::atomic<long long> g_allocs{0};
}  // namespace

// The replacements pair malloc with free, which the compiler cannot see
// through the operator names once they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t n) {
  g_allocs.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace tessaro;
using testing::bare_decal;
using testing::bare_emitter;
using testing::bare_grid;
using testing::gfx_doc;

void report_allocs(benchmark::State& state, long long before) {
  state.counters["allocs_per_frame"] =
      benchmark::Counter(double(g_allocs.load() - before), benchmark::Counter::kAvgIterations);
}

// Rate 10000 per second for 10 seconds: capacity HARD_CAP, always full.
void BM_EmitterAtHardCap(benchmark::State& state) {
  GfxDoc doc = gfx_doc({bare_emitter("full", {{"EmissionRate", "10000"},
                                              {"TTL", "10"},
                                              {"Angle", "0.8"},
                                              {"Speed", "2"},
                                              {"Acc", "1"},
                                              {"ParAcc", "-0.2"},
                                              {"ScaleMin", "0.5"},
                                              {"ScaleMax", "1.5"},
                                              {"RotMax", "3"}})});
  const GfxElement& el = doc.elements.at(0);
  EmitterSim sim(el);
  sim.prewarm(0.5, 1.0 / 60);
  if (sim.live_count() != HARD_CAP) state.SkipWithError("emitter not full");
  ParticleSnapshot snap;
  snap.positions.reserve(HARD_CAP * 3);
  snap.colors.reserve(HARD_CAP * 4);
  snap.sizes.reserve(HARD_CAP);
  snap.rotations.reserve(HARD_CAP);
  long long before = g_allocs.load();
  for (auto _ : state) {
    sim.update(1.0 / 60);
    snap.clear();
    sim.append_snapshot(snap.positions, snap.colors, snap.sizes, snap.rotations, false);
    benchmark::DoNotOptimize(snap.positions.data());
  }
  report_allocs(state, before);
  state.counters["live"] = double(sim.live_count());
}
BENCHMARK(BM_EmitterAtHardCap)->Unit(benchmark::kMicrosecond);

// 50 effects on 50 hooks, each with two emitters of 200 live particles
// (100 per second, 2 s lives), a spinning decal, a billboard and a grid;
// one shared sprite.
struct Fifty {
  Skeleton skeleton;
  std::vector<ResolvedEffect> effects;
  std::vector<Mat4f> pose;

  Fifty() {
    auto sprite = std::make_shared<const Image>(Image{2, 2, std::vector<uint8_t>(16, 255)});
    testing::KeyValues keys = {{"EmissionRate", "100"}, {"TTL", "2"},         {"Angle", "0.5"},
                               {"Speed", "1"},          {"TexFile", "s.dds"}, {"RotMax", "1"}};
    testing::GfxElementDesc spin = bare_decal(100, "d", 1, 1);
    spin.keypoints[0].ctrls = {{101, {{"Vel", "1"}, {"Acc", "0"}}}};
    auto doc = std::make_shared<const GfxDoc>(gfx_doc({bare_emitter("a", keys), bare_emitter("b", keys), spin,
                                                       bare_decal(101, "q", 1, 1), bare_grid("g", 3, 3)}));
    skeleton.bones.resize(50);
    for (int i = 0; i < 50; ++i) {
      Hook h;
      h.name = "HH_" + std::to_string(i);
      h.bone = i;
      h.matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
      h.world = Matrix::Translation({double(i), 0, 1});
      skeleton.hooks.push_back(h);
      ResolvedEffect r;
      r.doc = doc;
      r.hook = h.name;
      r.sprites["s.dds"] = sprite;
      effects.push_back(r);
      pose.push_back(to_mat4f(Matrix::Translation({double(i), 1, 2})));
    }
  }
};

void BM_GroupFrame50Effects(benchmark::State& state) {
  static Fifty f;
  EffectGroup group(f.effects, &f.skeleton);
  for (int i = 0; i < 180; ++i) group.update(1.0 / 60);  // past one lifetime: steady
  Matrix base;
  auto frame = [&] {
    group.update(1.0 / 60);
    size_t n = 0;
    for (const ParticleGroup& g : group.draw_groups(base, &f.pose))
      for (const ParticleBatch& b : g.batches) n += b.count();
    for (const MeshGroup& g : group.mesh_groups(base, &f.pose))
      for (const MeshBatch& b : g.batches) n += b.vertex_count();
    for (const MeshGroup& g : group.cyl_groups(base, &f.pose, {0, -10, 3}))
      for (const MeshBatch& b : g.batches) n += b.vertex_count();
    return n;
  };
  for (int i = 0; i < 120; ++i) frame();  // batch storage at its largest
  long long before = g_allocs.load();
  for (auto _ : state) benchmark::DoNotOptimize(frame());
  report_allocs(state, before);
  state.counters["live"] = double(group.live_particle_count());
}
BENCHMARK(BM_GroupFrame50Effects)->Unit(benchmark::kMicrosecond);

// The effects' whole CPU share of a viewer frame, up to the GL calls: the
// group's update, its three streams and the interleaved vertex data the
// renderers upload, for the demo model (loaded as the window loads it) and
// for the 50-effect group above.
size_t effects_frame(EffectGroup& group, const std::vector<Mat4f>* pose, std::vector<float>& verts) {
  const Matrix base;
  size_t floats = 0;
  group.update(1.0 / 60);
  for (const ParticleGroup& g : group.draw_groups(base, pose))
    for (const ParticleBatch& b : g.batches) {
      expand_particles(b, verts);
      floats += verts.size();
    }
  for (const MeshGroup& g : group.mesh_groups(base, pose))
    for (const MeshBatch& b : g.batches) {
      interleave_mesh(b, verts);
      floats += verts.size();
    }
  for (const MeshGroup& g : group.cyl_groups(base, pose, {0, -10, 3}))
    for (const MeshBatch& b : g.batches) {
      interleave_mesh(b, verts);
      floats += verts.size();
    }
  return floats;
}

void BM_EffectsFrameDemo(benchmark::State& state) {
  static const std::string ski = testing::write_demo(testing::scratch_dir("effects_bench_demo"));
  Model model = load_model(ski);
  std::vector<ResolvedEffect> fx = load_effects(model.ecm ? &*model.ecm : nullptr, model.ecm->path);
  EffectGroup group(fx, &*model.skeleton);
  if (group.emitter_count() == 0) state.SkipWithError("the demo has no emitter");
  std::vector<float> verts;
  for (int i = 0; i < 180; ++i) effects_frame(group, nullptr, verts);
  long long before = g_allocs.load();
  for (auto _ : state) benchmark::DoNotOptimize(effects_frame(group, nullptr, verts));
  report_allocs(state, before);
  state.counters["live"] = double(group.live_particle_count());
}
BENCHMARK(BM_EffectsFrameDemo)->Unit(benchmark::kMicrosecond);

void BM_EffectsFrame50Effects(benchmark::State& state) {
  static Fifty f;
  EffectGroup group(f.effects, &f.skeleton);
  std::vector<float> verts;
  for (int i = 0; i < 300; ++i) effects_frame(group, &f.pose, verts);
  long long before = g_allocs.load();
  for (auto _ : state) benchmark::DoNotOptimize(effects_frame(group, &f.pose, verts));
  report_allocs(state, before);
  state.counters["live"] = double(group.live_particle_count());
}
BENCHMARK(BM_EffectsFrame50Effects)->Unit(benchmark::kMicrosecond);

}  // namespace
