// Parsing a 500,000-vertex skin mesh.
#include <benchmark/benchmark.h>

#include "formats/ski.h"
#include "support/writer.h"

namespace {

// Times parsing of a skin mesh held in memory: one synthetic 500,000-vertex mesh is serialized
// before the timed loop, so building it stays out of the measurement.
std::string big_ski() {
  using namespace tessaro::testing;
  SkiDesc d;
  d.bips = figure_bips();
  d.textures = {"body.dds"};
  d.materials = {SkiMaterialDesc{}};
  SkiMeshDesc m;
  m.name = "big";
  const int n = 500000;
  m.vertices.resize(n);
  for (int i = 0; i < n; ++i) {
    auto& v = m.vertices[i];
    // Gives each vertex its own point in a 100 x 100 x 50 grid: i = 123456 lands at (56, 34, 12).
    v.pos = {float(i % 100), float(i / 100 % 100), float(i / 10000)};
    v.weights = {0.5f, 0.3f, 0.1f};
    v.bips = {uint8_t(i % 6), uint8_t((i + 1) % 6), uint8_t((i + 2) % 6), uint8_t((i + 3) % 6)};
    v.normal = {0.3f, 0.4f, 0.5f};
    v.uv = {0.5f, 0.5f};
  }
  // Indices are 16-bit, so the 21,845 triangles reach only the first 65,535 vertices; the last is
  // 65532 to 65534.
  for (int i = 0; i + 2 < 65535; i += 3) m.indices.insert(m.indices.end(), {uint16_t(i), uint16_t(i + 1), uint16_t(i + 2)});
  d.meshes = {m};
  return write_ski(d);
}

void BM_ParseSki500k(benchmark::State& state) {
  // Static, since the library may call this function repeatedly while settling the iteration
  // count.
  static const std::string bytes = big_ski();
  for (auto _ : state) {
    tessaro::SkiData d = tessaro::SKI_Loader(bytes).parse();
    benchmark::DoNotOptimize(d.meshes.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
  state.counters["vertices/s"] = benchmark::Counter(500000.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParseSki500k)->Unit(benchmark::kMillisecond);

}  // namespace
