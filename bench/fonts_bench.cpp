// Start-up cost of the interface font, measured the way the viewer pays it:
// create the Dear ImGui context, load the font, and hand the RGBA texture to
// the backend (GetTexDataAsRGBA32). Cold rasterises the CJK atlas, warm reads
// it from the cache, default is Dear ImGui's own Latin-1 font.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <filesystem>

#include "platform/fs.h"
#include "ui/imgui/fonts_imgui.h"

namespace {

namespace fs = std::filesystem;

const char* NOTO = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

std::string bench_cache_dir() {
  return tessaro::path_utf8(fs::temp_directory_path() / "tessaro_fonts_bench_cache");
}

void upload_view(ImGuiIO& io) {
  unsigned char* px = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
  benchmark::DoNotOptimize(px);
}

void run(benchmark::State& state, bool cjk, std::string cache) {
  if (cjk && !fs::exists(NOTO)) {
    state.SkipWithError("fonts-noto-cjk is not installed");
    return;
  }
  for (auto _ : state) {
    ImGuiContext* ctx = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    if (cjk) {
      tessaro::UiFontOptions o;
      o.candidates = std::vector<tessaro::FontCandidate>{{NOTO, 2}};
      o.cache_dir = cache;
      tessaro::UiFont f = tessaro::load_ui_font(io, o);
      if (!f.font) state.SkipWithError(f.info.c_str());
    } else {
      io.Fonts->AddFontDefault();
    }
    upload_view(io);
    state.PauseTiming();
    ImGui::DestroyContext(ctx);
    state.ResumeTiming();
  }
}

void BM_FontDefault(benchmark::State& state) { run(state, false, ""); }
void BM_FontCjkCold(benchmark::State& state) { run(state, true, ""); }
void BM_FontCjkWarm(benchmark::State& state) {
  // Fill the cache once outside the timing.
  {
    ImGuiContext* ctx = ImGui::CreateContext();
    tessaro::UiFontOptions o;
    o.candidates = std::vector<tessaro::FontCandidate>{{NOTO, 2}};
    o.cache_dir = bench_cache_dir();
    tessaro::load_ui_font(ImGui::GetIO(), o);
    ImGui::DestroyContext(ctx);
  }
  run(state, true, bench_cache_dir());
}

BENCHMARK(BM_FontDefault)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FontCjkCold)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FontCjkWarm)->Unit(benchmark::kMillisecond);

}  // namespace
