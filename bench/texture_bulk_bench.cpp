// Bulk texture export: 200 textures like a client's (mostly DXT3, some
// DXT5 and DXT1, 64 x 64 up to 1024 x 1024) written as PNGs, the way it was
// done before (one `tessaro --texture IN OUT.png` process a file, libpng's
// default effort) against one `--texture IN... --out DIR --jobs N` run in
// this process. The textures are made once, in a scratch folder.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/cli/cli.h"
#include "platform/console.h"
#include "platform/fs.h"
#include "platform/lookup.h"
#include "support/scratch.h"
#include "support/texture_writer.h"

namespace {

using namespace tessaro;
using namespace tessaro::testing;

constexpr int kCount = 200;

struct Set {
  TempTree tree{"texture_bulk_bench"};
  std::vector<std::string> inputs;
  Set() {
    // Sizes and kinds in roughly a client's mix.
    const int sizes[] = {64, 128, 256, 256, 256, 512, 512, 512, 1024, 1024};
    for (int i = 0; i < kCount; ++i) {
      const int w = sizes[i % 10];
      const int h = (i % 4 == 0) ? w / 2 : w;
      const int kind = (i % 10 < 7) ? 3 : (i % 10 < 9 ? 5 : 1);
      const Image img = pattern_image(w, h, kind != 1, uint32_t(i + 1));
      inputs.push_back(tree.file("tex/t" + std::to_string(i) + ".dds",
                                 dds_dxt_blocks(w, h, kind, encode_dxt_blocks(img, kind))));
    }
  }
};

Set& textures() {
  static Set s;
  return s;
}

std::string out_dir() { return textures().tree.path("out"); }

// The PNGs' total size, to compare the two compression levels.
double written_bytes() {
  double total = 0;
  for (int i = 0; i < kCount; ++i) {
    std::error_code ec;
    total += double(
        std::filesystem::file_size(fs_path(join_path(out_dir(), "t" + std::to_string(i) + ".png")), ec));
  }
  return total;
}

void BM_TextureOneProcessPerFile(benchmark::State& state) {
  const std::string exe = TESSARO_EXE;
  Set& s = textures();
  (void)s.tree.dir("out");
  for (auto _ : state) {
    for (size_t i = 0; i < s.inputs.size(); ++i) {
      const std::string cmd = "'" + exe + "' --texture '" + s.inputs[i] + "' '" +
                              join_path(out_dir(), "t" + std::to_string(i) + ".png") + "' > /dev/null";
      if (std::system(cmd.c_str()) != 0) state.SkipWithError("tessaro --texture failed");
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kCount);
  state.counters["png_bytes"] = written_bytes();
}
BENCHMARK(BM_TextureOneProcessPerFile)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_TextureBulk(benchmark::State& state) {
  Set& s = textures();
  std::vector<std::string> args = s.inputs;
  args.insert(args.end(), {"--out", out_dir(), "--jobs", std::to_string(state.range(0))});
  // The per-file lines go to /dev/null, as lines do when the output is not
  // a terminal; the benchmark's own report keeps standard output.
  for (auto _ : state) {
    std::fflush(stdout);
    const int saved = dup(1);
    const int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 1);
    const int rc = cli_texture(args);
    std::fflush(stdout);
    dup2(saved, 1);
    close(null_fd);
    close(saved);
    if (rc != 0) state.SkipWithError("--texture --out failed");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kCount);
  state.counters["png_bytes"] = written_bytes();
}
BENCHMARK(BM_TextureBulk)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace
