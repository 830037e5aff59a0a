// Whole-model costs a user waits for: opening a model through its .ecm,
// loading every clip (the viewer's start-action choice asks for each
// action's pose deviation), a pose update, and the folder browser's rescan
// of a large client scope. Textures play no part: the model has none.
#include <benchmark/benchmark.h>

#include "scene/animator.h"
#include "scene/browser.h"
#include "scene/model.h"
#include "support/scene_writer.h"

namespace {

using namespace tessaro;

// 120 bones, 60 actions of 30 frames, every bone animated in every clip.
const std::string& big_ecm() {
  static testing::TempTree tree("scene_bench_model");
  static const std::string ecm = testing::write_big_model(tree);
  return ecm;
}

void check_big(benchmark::State& state, const Model& m) {
  if (!m.skeleton || m.skeleton->bones.size() != 120 || !m.manifest || m.manifest->actions.size() != 60 ||
      !m.ecm)
    state.SkipWithError("the big model did not assemble");
}

// Entry resolution, .ecm, .smd, .bon and .ski reads, mesh assembly.
void BM_OpenModelViaEcm(benchmark::State& state) {
  const std::string& ecm = big_ecm();
  for (auto _ : state) {
    Model m = load_model(ecm);
    benchmark::DoNotOptimize(m.meshes.data());
    check_big(state, m);
  }
}
BENCHMARK(BM_OpenModelViaEcm)->Unit(benchmark::kMillisecond);

// The animator for an open model, then every clip loaded and its frame 0
// deviation measured, as the start-action choice does.
void BM_LoadAllClips(benchmark::State& state) {
  const Model m = load_model(big_ecm());
  check_big(state, m);
  for (auto _ : state) {
    Animator a(*m.skeleton, &*m.manifest);
    double sum = 0;
    for (int i = 0; i < 60; ++i) sum += a.pose_deviation(i, 0);
    benchmark::DoNotOptimize(sum);
    if (!a.actions()[59].clip) state.SkipWithError("clip failed");
  }
}
BENCHMARK(BM_LoadAllClips)->Unit(benchmark::kMillisecond);

// What the user waits for when such a model opens: both of the above.
void BM_OpenModelWithAllClips(benchmark::State& state) {
  const std::string& ecm = big_ecm();
  for (auto _ : state) {
    Model m = load_model(ecm);
    Animator a(*m.skeleton, &*m.manifest);
    double sum = 0;
    for (int i = 0; i < 60; ++i) sum += a.pose_deviation(i, 0);
    a.set_action(0);
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(a.palette().data());
  }
}
BENCHMARK(BM_OpenModelWithAllClips)->Unit(benchmark::kMillisecond);

// One pose update: sampling 120 bones and building palette and bone world.
void BM_PoseUpdate120(benchmark::State& state) {
  const Model m = load_model(big_ecm());
  check_big(state, m);
  Animator a(*m.skeleton, &*m.manifest);
  a.set_action(1);
  int f = 0;
  for (auto _ : state) {
    a.set_frame(double(f++ % 30));
    benchmark::DoNotOptimize(a.palette().data());
  }
}
BENCHMARK(BM_PoseUpdate120)->Unit(benchmark::kMicrosecond);

// A rescan of a scope with 5,000 model folders: one listing of the scope and
// one of every folder, then the sort.
void BM_BrowserRescan5000(benchmark::State& state) {
  static testing::TempTree tree("scene_bench");
  static const std::string scope = testing::write_client_tree(tree, "models", 5000);
  const std::string model = scope + "/m02500/m02500.ecm";
  for (auto _ : state) {
    FolderBrowser br;
    int idx = br.set_current(model);
    benchmark::DoNotOptimize(idx);
    if (br.count() != 5000 || idx != 2500) state.SkipWithError("unexpected list");
  }
  state.counters["folders/s"] =
      benchmark::Counter(5000.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BrowserRescan5000)->Unit(benchmark::kMillisecond);

// Stepping inside the same scope never rescans.
void BM_BrowserStepSameScope(benchmark::State& state) {
  static testing::TempTree tree("scene_bench_step");
  static const std::string scope = testing::write_client_tree(tree, "models", 5000);
  FolderBrowser br;
  br.set_current(scope + "/m00000/m00000.ecm");
  for (auto _ : state) {
    auto e = br.next();
    benchmark::DoNotOptimize(br.set_current(e->path));
  }
  if (br.rescans() != 1) state.SkipWithError("rescanned within one scope");
}
BENCHMARK(BM_BrowserStepSameScope)->Unit(benchmark::kMicrosecond);

}  // namespace
