// Parsing the text documents: a 2 MB effect with a few hundred elements and a
// large grid, and a model configuration with a thousand effect events.
#include <benchmark/benchmark.h>

#include "formats/ecm.h"
#include "formats/gfx.h"
#include "support/doc_writer.h"

namespace {

using namespace tessaro::testing;

// Generates a large effect and a large model configuration as text, then times parsing both and
// writing the configuration back out. The builders fill description structs, the test writers turn
// these into bytes, and each benchmark keeps its input in a static so that building it is not
// timed. The effect holds 301 elements: 100 of each of three kinds, then one grid far larger than
// the others.
std::string big_gfx() {
  GfxDesc d;
  for (int i = 0; i < 300; ++i) {
    GfxElementDesc e = i % 3 == 0   ? gfx_emitter("e" + std::to_string(i), "spark.dds")
                       : i % 3 == 1 ? gfx_billboard("b" + std::to_string(i), "halo.dds", 1, 1)
                                    : gfx_grid_decal("g" + std::to_string(i), "ground.dds", 4, 4);
    GfxKeyDesc k = e.keypoints[0];
    // The first keypoint was copied out beforehand because assign must not be given a reference
    // into the vector it is refilling.
    e.keypoints.assign(8, k);
    d.elements.push_back(e);
  }
  d.elements.push_back(gfx_grid_decal("large", "ground.dds", 180, 180));
  return write_gfx(d);
}

// Adds 100 actions with 10 effects each to the demo description, whose own content stays in.
std::string big_ecm() {
  EcmDesc d = demo_ecm_desc();
  for (int a = 0; a < 100; ++a) {
    EcmActionDesc act;
    act.name = "动作_" + std::to_string(a);
    act.base_acts = {"基础_" + std::to_string(a)};
    for (int e = 0; e < 10; ++e) {
      EcmBlockDesc ev;
      // The ten file names repeat in each action, with start times from 0 to 900.
      ev.values = {{"FxFilePath", "fx\\效果_" + std::to_string(e) + ".gfx"},
                   {"StartTime", std::to_string(e * 100)}};
      act.effects.push_back(ev);
    }
    act.sounds = {"s.wav"};
    d.actions.push_back(act);
  }
  return write_ecm(d);
}

void BM_ParseGfx2MB(benchmark::State& state) {
  static const std::string bytes = big_gfx();
  size_t elements = 0;
  for (auto _ : state) {
    tessaro::GfxDoc doc = tessaro::parse_gfx(bytes);
    elements = doc.elements.size();
    benchmark::DoNotOptimize(doc.elements.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
  state.counters["bytes"] = double(bytes.size());
  state.counters["elements"] = double(elements);
}
BENCHMARK(BM_ParseGfx2MB)->Unit(benchmark::kMillisecond);

void BM_ParseEcm1000Events(benchmark::State& state) {
  static const std::string bytes = big_ecm();
  size_t events = 0;
  for (auto _ : state) {
    tessaro::ECM_Doc doc = tessaro::ECM_Doc::parse(bytes);
    tessaro::EcmInfo info = doc.to_info("big.ecm");
    // Reports what to_info collected, which need not be exactly the 1000 events added here.
    events = info.act_gfx.size();
    benchmark::DoNotOptimize(info.act_gfx.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
  state.counters["events"] = double(events);
}
BENCHMARK(BM_ParseEcm1000Events)->Unit(benchmark::kMillisecond);

void BM_SerializeEcm1000Events(benchmark::State& state) {
  // Parsed once, so the loop times serialize alone.
  static const tessaro::ECM_Doc doc = tessaro::ECM_Doc::parse(big_ecm());
  for (auto _ : state) {
    std::string out = doc.serialize();
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_SerializeEcm1000Events)->Unit(benchmark::kMillisecond);

}  // namespace
