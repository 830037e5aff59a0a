// The log pane's CPU cost per frame: a full buffer of 2000 records drawn
// at the bottom (the pane follows new lines), the same with the problems
// filter, the first frame after a width change (every row measured again),
// and the frames drawn while another thread floods standard error, where the
// longest frame is the stall a user would see.
//
// The benchmarks need a window: run under a display (for instance
// xvfb-run); without one they are skipped.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <thread>

#include "app/log_pane.h"
#include "app/viewer.h"
#include "app/viewer_window.h"
#include "hidden_viewer.h"
#include "logbuf.h"
#include "support/fd_redirect.h"

namespace tessaro {
namespace {

struct Viewer : HiddenViewer {
  Viewer() : HiddenViewer("log pane bench", ViewerArgs{}) {}
};

Viewer& viewer() {
  static Viewer v;
  return v;
}

// 2000 records of every level, a third of them long enough to wrap.
void fill_log() {
  LOG.clear();
  for (int i = 0; i < int(LOG_LIMIT); ++i) {
    std::string text = "TESSARO: запись " + std::to_string(i) + " — model 龙纹盾牌 loaded";
    if (i % 3 == 0) text += ", and a longer tail that wraps onto a second or third line in the pane's width";
    LOG.add(i % 7 == 0 ? Level::error : i % 5 == 0 ? Level::warn : Level::info, text);
  }
}

double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

void pane_frame(App& app) {
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(1280, 800);
  io.DeltaTime = 1.0f / 60.0f;
  ImGui::NewFrame();
  draw_log_pane(app.log_pane, true, app.toast);
  ImGui::Render();
  benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
}

void BM_LogPaneFull(benchmark::State& state) {
  Viewer& v = viewer();
  if (!v.app) {
    state.SkipWithError("no window (run under a display)");
    return;
  }
  App& app = *v.app;
  fill_log();
  app.log_pane.only_bad = state.range(0) != 0;
  for (int i = 0; i < 3; ++i) pane_frame(app);  // measured, laid out, at the bottom
  for (auto _ : state) pane_frame(app);
  state.counters["records"] = double(app.log_pane.view.size());
  state.counters["draw_vertices"] = ImGui::GetDrawData()->TotalVtxCount;
  app.log_pane.only_bad = false;
}
BENCHMARK(BM_LogPaneFull)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Every row measured again, as after a change of the window's width.
void BM_LogPaneRemeasure(benchmark::State& state) {
  Viewer& v = viewer();
  if (!v.app) {
    state.SkipWithError("no window (run under a display)");
    return;
  }
  App& app = *v.app;
  fill_log();
  pane_frame(app);
  for (auto _ : state) {
    app.log_pane.wrap_width = -1.0f;
    pane_frame(app);
  }
}
BENCHMARK(BM_LogPaneRemeasure)->Unit(benchmark::kMicrosecond);

// Frames drawn while a thread writes lines to standard error as fast as it
// can (teed into LOG, passed on to /dev/null): the mean and the longest.
void BM_LogPaneDuringFlood(benchmark::State& state) {
  Viewer& v = viewer();
  if (!v.app) {
    state.SkipWithError("no window (run under a display)");
    return;
  }
  App& app = *v.app;
  LOG.clear();
  double longest = 0.0, longest_cpu = 0.0;
  size_t lines = 0;
  {
    FdRedirect quiet(2, "/dev/null");
    LogCapture cap(LOG);
    cap.tee(2, Level::warn);
    std::atomic<bool> run{true};
    std::atomic<size_t> written{0};
    std::thread flood([&] {
      char line[64];
      size_t i = 0;
      while (run) {
        const int n = std::snprintf(line, sizeof line, "flood line %zu from a library\n", i++);
        write_fd(2, std::string_view(line, size_t(n)));
      }
      written = i;
    });
    for (auto _ : state) {
      const auto t0 = std::chrono::steady_clock::now();
      const double c0 = thread_cpu_ms();
      pane_frame(app);
      const double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      longest = std::max(longest, ms);
      longest_cpu = std::max(longest_cpu, thread_cpu_ms() - c0);
    }
    run = false;
    flood.join();
    cap.sync();
    lines = written;
  }
  // Wall time includes the waits for the buffer's lock and whatever the
  // scheduler does on a busy machine; CPU time is the frame's own work.
  state.counters["longest_frame_ms"] = longest;
  state.counters["longest_frame_cpu_ms"] = longest_cpu;
  state.counters["lines_flooded"] = double(lines);
  state.counters["dropped"] = double(LOG.dropped());
}
BENCHMARK(BM_LogPaneDuringFlood)->Unit(benchmark::kMicrosecond)->Iterations(3000);

}  // namespace
}  // namespace tessaro
