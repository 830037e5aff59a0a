// Texture decoding speed: the DXT block decoders in megabytes of RGBA output
// a second (one 1024 x 1024 image, decoded into a ready buffer and through
// the whole DDS path), and load_model of a model with five 1024 x 1024 DXT5
// textures.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "formats/texture.h"
#include "scene/model.h"
#include "support/scene_writer.h"
#include "support/texture_writer.h"
#include "support/writer.h"

namespace {

using namespace tessaro;
using namespace tessaro::testing;

constexpr int kSize = 1024;

// Blocks stb_dxt made of a varied picture, so that every palette mode and
// index pattern a real texture has occurs (random bytes would too, but
// real data exercises the same paths with realistic endpoint orders).
const std::string& blocks(int kind) {
  static std::string b[6];
  if (b[kind].empty()) b[kind] = encode_dxt_blocks(pattern_image(kSize, kSize, true, uint32_t(kind)), kind);
  return b[kind];
}

void set_rate(benchmark::State& state) {
  state.SetBytesProcessed(int64_t(state.iterations()) * kSize * kSize * 4);
}

template <int kind>
void BM_DxtBlocks(benchmark::State& state) {
  const auto* src = reinterpret_cast<const uint8_t*>(blocks(kind).data());
  std::vector<uint8_t> out(size_t(kSize) * kSize * 4);
  for (auto _ : state) {
    if constexpr (kind == 1) decode_dxt1(src, kSize, kSize, out.data());
    if constexpr (kind == 3) decode_dxt3(src, kSize, kSize, out.data());
    if constexpr (kind == 5) decode_dxt5(src, kSize, kSize, out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  set_rate(state);
}
BENCHMARK(BM_DxtBlocks<1>)->Name("BM_Dxt1Blocks")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DxtBlocks<3>)->Name("BM_Dxt3Blocks")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DxtBlocks<5>)->Name("BM_Dxt5Blocks")->Unit(benchmark::kMicrosecond);

// DXT5 on other block patterns: random bytes (both alpha modes, every index
// equally likely), smooth alpha ramps as an encoder writes them (a0 > a1,
// eight alphas) and the same blocks with the endpoints swapped (a0 <= a1,
// six alphas with 0 and 255).
enum class Dxt5Pattern { Random, Ramps, SixAlphaRamps };

std::string dxt5_blocks(Dxt5Pattern pattern) {
  if (pattern == Dxt5Pattern::Random) {
    std::string s(size_t(kSize / 4) * (kSize / 4) * 16, '\0');
    uint32_t seed = 7;
    for (auto& c : s) {
      seed = seed * 1103515245u + 12345u;
      c = char(seed >> 23);
    }
    return s;
  }
  Image img = pattern_image(kSize, kSize, true, 9);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x)
      img.rgba[(size_t(y) * kSize + size_t(x)) * 4 + 3] = uint8_t((x * 3 + y) / 4);
  std::string s = encode_dxt_blocks(img, 5);
  if (pattern == Dxt5Pattern::SixAlphaRamps) {
    for (size_t i = 0; i < s.size(); i += 16)
      if (uint8_t(s[i]) > uint8_t(s[i + 1])) std::swap(s[i], s[i + 1]);
  }
  return s;
}

template <Dxt5Pattern pattern>
void BM_Dxt5Pattern(benchmark::State& state) {
  static const std::string b = dxt5_blocks(pattern);
  const auto* src = reinterpret_cast<const uint8_t*>(b.data());
  std::vector<uint8_t> out(size_t(kSize) * kSize * 4);
  for (auto _ : state) {
    decode_dxt5(src, kSize, kSize, out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  set_rate(state);
}
BENCHMARK(BM_Dxt5Pattern<Dxt5Pattern::Random>)->Name("BM_Dxt5RandomBlocks")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Dxt5Pattern<Dxt5Pattern::Ramps>)->Name("BM_Dxt5AlphaRamps")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Dxt5Pattern<Dxt5Pattern::SixAlphaRamps>)
    ->Name("BM_Dxt5SixAlphaRamps")
    ->Unit(benchmark::kMicrosecond);

// The whole path a texture file takes: header, size checks, a fresh image.
template <int kind>
void BM_DdsFile(benchmark::State& state) {
  const std::string file = dds_dxt_blocks(kSize, kSize, kind, blocks(kind));
  for (auto _ : state) {
    Image img = decode_texture(file);
    benchmark::DoNotOptimize(img.rgba.data());
  }
  set_rate(state);
}
BENCHMARK(BM_DdsFile<1>)->Name("BM_Dxt1File")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DdsFile<3>)->Name("BM_Dxt3File")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DdsFile<5>)->Name("BM_Dxt5File")->Unit(benchmark::kMicrosecond);

void BM_LoadModelFiveDxt5(benchmark::State& state) {
  static TempTree tree("texture_bench");
  static const std::string ski = [] {
    SkiDesc d;
    d.bips = figure_bips();
    d.materials = {SkiMaterialDesc{}};
    for (int i = 0; i < 5; ++i) {
      const std::string name = "part" + std::to_string(i);
      d.textures.push_back(name + ".tga");
      tree.file("m/textures/" + name + ".dds", dds_dxt_blocks(kSize, kSize, 5, blocks(5)));
      d.meshes.push_back(make_figure(name, 2.0f, uint32_t(i), 0));
    }
    return tree.file("m/m.ski", write_ski(d));
  }();
  for (auto _ : state) {
    Model m = load_model(ski);
    benchmark::DoNotOptimize(m.meshes.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 5 * kSize * kSize * 4);
}
BENCHMARK(BM_LoadModelFiveDxt5)->Unit(benchmark::kMillisecond);

}  // namespace
