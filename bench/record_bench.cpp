// Recording speed and memory: 60 frames of 1280 x 800 scaled to 640 x 400,
// then reduced to 256 colours and written as a GIF, against the same scaled
// frames through Pillow's quantize and GIF save (Debian's python3-pil, run by
// /usr/bin/python3) in the same run; the quality of both as the mean PSNR of
// the decoded GIF against the scaled frames; the peak memory of a 100-frame
// recording streamed through the recorder against buffering the raw frames
// until the end; and how long the frame that ends a recording waits.
//
//   build/release/bench/record_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "image/gif_decode.h"
#include "image/gif_writer.h"
#include "image/quantize.h"
#include "image/recorder.h"
#include "image/recording.h"
#include "image/resample.h"
#include "support/image_fixture.h"
#include "support/scene_writer.h"

namespace {

using namespace tessaro;
using Clock = std::chrono::steady_clock;

constexpr int W = 1280, H = 800, SW = 640, SH = 400, N = 60;

const std::vector<RgbImage>& captured() {
  static std::vector<RgbImage> f = [] {
    std::vector<RgbImage> v;
    for (int i = 0; i < N; ++i) v.push_back(testing::scene_frame(W, H, i));
    return v;
  }();
  return f;
}

const std::vector<RgbImage>& scaled() {
  static std::vector<RgbImage> f = [] {
    LanczosResampler r(W, H, SW, SH);
    std::vector<RgbImage> v;
    for (const RgbImage& c : captured()) v.push_back(r.resample(c));
    return v;
  }();
  return f;
}

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

void BM_Scale1280x800To640x400(benchmark::State& state) {
  const auto& frames = captured();
  LanczosResampler r(W, H, SW, SH);
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(r.resample(frames[i++ % N]));
}
BENCHMARK(BM_Scale1280x800To640x400)->Unit(benchmark::kMillisecond);

void BM_MedianCut640x400(benchmark::State& state) {
  const auto& frames = scaled();
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(median_cut(frames[i++ % N]));
}
BENCHMARK(BM_MedianCut640x400)->Unit(benchmark::kMillisecond);

// Ours: the 60 scaled frames reduced and written, one after another on one
// thread (what the encoder's worker does), into memory.
void BM_OurGif60Frames(benchmark::State& state) {
  scaled();
  std::string bytes;
  double total_ms = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    StringSink sink;
    GifWriter w(sink);
    w.begin(SW, SH);
    for (int i = 0; i < N; ++i) w.add_frame(median_cut(scaled()[size_t(i)]), frame_delay(i + 1, 30));
    w.finish();
    total_ms += ms_since(t0);
    bytes = std::move(sink.bytes);
  }
  // TESSARO_BENCH_GIF=path keeps the file for other decoders to look at.
  if (const char* keep = std::getenv("TESSARO_BENCH_GIF")) std::ofstream(keep, std::ios::binary) << bytes;
  testing::DecodedGif d = testing::decode_gif(bytes);
  double sum = 0;
  for (int i = 0; i < N && size_t(i) < d.frames.size(); ++i)
    sum += testing::psnr(scaled()[size_t(i)], d.frames[size_t(i)].rgb);
  state.counters["ms_per_frame"] = total_ms / double(state.iterations()) / N;
  state.counters["psnr_db"] = sum / N;
  state.counters["frames"] = double(d.frames.size());
  std::set<uint32_t> distinct;
  for (size_t p = 0; p < scaled()[0].pixel_count(); ++p) {
    const uint8_t* c = &scaled()[0].pixels[p * 3];
    distinct.insert(uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2]);
  }
  state.counters["colours_frame0"] = double(distinct.size());
  state.counters["kib"] = double(bytes.size()) / 1024.0;
}
BENCHMARK(BM_OurGif60Frames)->Unit(benchmark::kMillisecond)->MinTime(3.0);

const char* PILLOW_SCRIPT = R"PY(
import io, math, sys, time
from PIL import Image
raw, w, h, n, reps = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
data = open(raw, 'rb').read()
size = w * h * 3
frames = [Image.frombytes('RGB', (w, h), data[i * size:(i + 1) * size]) for i in range(n)]
durs = [int(x) for x in sys.argv[6].split(',')]
best = None
for _ in range(reps):
    t0 = time.perf_counter()
    q = [f.quantize(256) for f in frames]
    buf = io.BytesIO()
    q[0].save(buf, 'GIF', save_all=True, append_images=q[1:], duration=durs, loop=0, disposal=2)
    t = time.perf_counter() - t0
    best = t if best is None or t < best else best
buf.seek(0)
g = Image.open(buf)
total, count = 0.0, 0
for i in range(n):
    g.seek(i)
    a = g.convert('RGB').tobytes()
    b = data[i * size:(i + 1) * size]
    se = sum((x - y) * (x - y) for x, y in zip(a, b))
    total += 99.0 if se == 0 else 10 * math.log10(255 * 255 / (se / len(a)))
    count += 1
print(best * 1000 / n, total / count, count, len(buf.getvalue()) / 1024)
)PY";

// Pillow on the same scaled frames, best of three runs of the whole clip.
void BM_PillowGif60Frames(benchmark::State& state) {
  testing::TempTree t("record_bench");
  std::string raw = t.path("frames.rgb"), script = t.path("pillow_gif.py");
  {
    std::ofstream out(raw, std::ios::binary);
    for (const RgbImage& f : scaled())
      out.write(reinterpret_cast<const char*>(f.pixels.data()), std::streamsize(f.pixels.size()));
    std::ofstream(script) << PILLOW_SCRIPT;
  }
  std::string durs;
  for (int d : durations(N, 30)) durs += (durs.empty() ? "" : ",") + std::to_string(d);
  std::string cmd = "/usr/bin/python3 " + script + " " + raw + " " + std::to_string(SW) + " " +
                    std::to_string(SH) + " " + std::to_string(N) + " 3 " + durs;
  double ms = 0, psnr = 0, frames = 0, kib = 0;
  for (auto _ : state) {
    FILE* p = popen(cmd.c_str(), "r");
    if (!p || std::fscanf(p, "%lf %lf %lf %lf", &ms, &psnr, &frames, &kib) != 4) {
      if (p) pclose(p);
      state.SkipWithError("Pillow did not run (apt-get install python3-pil)");
      return;
    }
    pclose(p);
  }
  state.counters["ms_per_frame"] = ms;
  state.counters["psnr_db"] = psnr;
  state.counters["frames"] = frames;
  state.counters["kib"] = kib;
}
BENCHMARK(BM_PillowGif60Frames)->Unit(benchmark::kMillisecond)->Iterations(1);

// Peak resident memory of a child process running `work`, in MiB.
template <class F>
double child_peak_mib(F work) {
  pid_t pid = fork();
  if (pid == 0) {
    work();
    _exit(0);
  }
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  return double(ru.ru_maxrss) / 1024.0;
}

// A 100-frame 1280 x 800 recording at the given scale: streamed through the
// recorder into a real file, against every raw frame kept until the end (the
// design the streaming replaced), each starting from the same process.
void BM_PeakMemory100Frames(benchmark::State& state) {
  const double scale = double(state.range(0)) / 100.0;
  const int frames = 100;
  captured();  // the source pictures exist before the fork in both cases
  testing::TempTree t("record_mem");
  double base = 0, streamed = 0, buffered = 0;
  for (auto _ : state) {
    base = child_peak_mib([] {});
    streamed = child_peak_mib([&] {
      Recorder rec(make_writer_file, [&](std::string* err) { return prepare_output_dir({t.root()}, err); });
      rec.start("gif", "mem", frames, 30, scale);
      for (int i = 0; i < frames; ++i) {
        RgbImage frame = captured()[size_t(i % N)];  // the framebuffer read: a private copy
        rec.add_frame(std::move(frame));
      }
    });
    buffered = child_peak_mib([&] {
      std::vector<RgbImage> raw;
      for (int i = 0; i < frames; ++i) raw.push_back(captured()[size_t(i % N)]);
      int w = std::max(1, int(W * scale)), h = std::max(1, int(H * scale));
      LanczosResampler r(W, H, w, h);
      StringSink sink;
      GifWriter g(sink);
      g.begin(w, h);
      for (int i = 0; i < frames; ++i)
        g.add_frame(median_cut(r.resample(raw[size_t(i)])), frame_delay(i + 1, 30));
      g.finish();
    });
  }
  state.counters["base_mib"] = base;
  state.counters["streamed_mib"] = streamed - base;
  state.counters["buffered_mib"] = buffered - base;
  state.counters["ratio"] = (streamed - base) / (buffered - base);
}
BENCHMARK(BM_PeakMemory100Frames)->Arg(50)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);

// The frame that ends a 60-frame recording at scale 0.5: how long its
// add_frame takes (scaling it, draining the encoder, publishing the file).
// The argument is the drawing time of a frame in milliseconds (0: frames
// back to back, the worst case; 16: a 60 Hz display).
void BM_LastFrameStall(benchmark::State& state) {
  const int draw_ms = int(state.range(0));
  testing::TempTree t("record_stall");
  double worst = 0, sum = 0;
  int runs = 0;
  for (auto _ : state) {
    Recorder rec(make_writer_file, [&](std::string* err) { return prepare_output_dir({t.root()}, err); });
    rec.start("gif", "stall", N, 30, 0.5);
    double last = 0;
    for (int i = 0; i < N; ++i) {
      if (draw_ms) std::this_thread::sleep_for(std::chrono::milliseconds(draw_ms));
      RgbImage frame = captured()[size_t(i)];
      auto t0 = Clock::now();
      rec.add_frame(std::move(frame));
      last = ms_since(t0);
    }
    worst = std::max(worst, last);
    sum += last;
    ++runs;
    std::remove(rec.result().c_str());
  }
  state.counters["last_frame_ms"] = sum / runs;
  state.counters["worst_ms"] = worst;
}
BENCHMARK(BM_LastFrameStall)->Arg(0)->Arg(16)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
