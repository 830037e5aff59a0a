// Contact sheets: --thumbnails at 256 x 256 over 200 generated model folders
// (copies of the demo with its textures, clips and effect) with 1 and 4
// jobs, against the window-based way: one self-test window per model
// (TESSARO_SELFTEST_FRAMES=1 with a screenshot), which needs a display
// (run the benchmark under xvfb-run; without DISPLAY that case is skipped).
// The window case runs over the first 20 models; its rate is per model.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "headless/tools.h"
#include "platform/fs.h"
#include "support/demo_writer.h"
#include "support/scratch.h"

namespace {

using namespace tessaro;
namespace fs = std::filesystem;

constexpr int kModels = 200;
constexpr int kWindowModels = 20;

struct Client {
  testing::TempTree tree{"thumbnails_bench"};
  std::string root = tree.path("client");
  std::vector<std::string> entries;
  Client() {
    const std::string proto = tree.path("proto");
    testing::write_demo(proto);
    for (int i = 0; i < kModels; ++i) {
      const std::string dir = root + "/set" + std::to_string(i % 10) + "/m" + std::to_string(i);
      fs::create_directories(dir);
      fs::copy(proto, dir, fs::copy_options::recursive);
      entries.push_back(dir + "/demo.ecm");
    }
  }
};

Client& client() {
  static Client c;
  return c;
}

void BM_Thumbnails(benchmark::State& state) {
  Client& c = client();
  int run = 0;
  for (auto _ : state) {
    const std::string out =
        c.tree.path("sheet" + std::to_string(run++) + "_" + std::to_string(state.range(0)));
    std::fflush(stdout);
    const int saved = dup(1);
    const int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 1);
    const int rc =
        headless_thumbnails({c.root, out, "--size", "256x256", "--jobs", std::to_string(state.range(0))});
    std::fflush(stdout);
    dup2(saved, 1);
    close(null_fd);
    close(saved);
    if (rc != 0) state.SkipWithError("--thumbnails failed");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kModels);
}
BENCHMARK(BM_Thumbnails)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_WindowPerModel(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no DISPLAY (run under xvfb-run)");
    return;
  }
  Client& c = client();
  const std::string home = c.tree.path("home");
  fs::create_directories(home);
  for (auto _ : state) {
    for (int i = 0; i < kWindowModels; ++i) {
      const std::string shot = c.tree.path("win" + std::to_string(i) + ".png");
      const std::string cmd = "HOME='" + home + "' XDG_CONFIG_HOME='" + home +
                              "' TESSARO_SELFTEST_FRAMES=1 TESSARO_SELFTEST_SHOT='" + shot + "' '" +
                              TESSARO_EXE + "' '" + c.entries[size_t(i)] + "' > /dev/null 2>&1";
      if (std::system(cmd.c_str()) != 0) state.SkipWithError("the window run failed");
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kWindowModels);
}
BENCHMARK(BM_WindowPerModel)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
