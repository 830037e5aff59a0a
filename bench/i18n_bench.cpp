// One interface text per call, as the panels ask for them every frame.
#include <benchmark/benchmark.h>

#include "i18n.h"

namespace {

// Times text lookup by key: plain, with integer or floating-point arguments, by count, and for an
// absent key. The language is global state, so the benchmarks that switch it, 0 for Russian and 1
// for English, set Russian again for those that run later.
void BM_T_Plain(benchmark::State& state) {
  tessaro::set_lang(state.range(0) ? "en" : "ru");
  for (auto _ : state) benchmark::DoNotOptimize(tessaro::t("set.gfx_hint"));
  tessaro::set_lang("ru");
}
BENCHMARK(BM_T_Plain)->Arg(0)->Arg(1);

void BM_T_Format(benchmark::State& state) {
  tessaro::set_lang(state.range(0) ? "en" : "ru");
  int i = 0;
  // The changing argument gives each call a different text to format.
  for (auto _ : state) benchmark::DoNotOptimize(tessaro::t("fx.stats", ++i, 3, 1200));
  tessaro::set_lang("ru");
}
BENCHMARK(BM_T_Format)->Arg(0)->Arg(1);

void BM_T_FormatFloat(benchmark::State& state) {
  double fps = 59.5;
  for (auto _ : state) benchmark::DoNotOptimize(tessaro::t("view.fps", fps, 1280, 800));
}
BENCHMARK(BM_T_FormatFloat);

void BM_Tn(benchmark::State& state) {
  tessaro::set_lang(state.range(0) ? "en" : "ru");
  int64_t n = 12345;
  // Counting up from 12346 varies the last digits, on which the Russian plural form depends.
  for (auto _ : state) benchmark::DoNotOptimize(tessaro::tn("n.verts", ++n));
  tessaro::set_lang("ru");
}
BENCHMARK(BM_Tn)->Arg(0)->Arg(1);

void BM_T_MissingKey(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(tessaro::t("no.such_key"));
}
BENCHMARK(BM_T_MissingKey);

}  // namespace
