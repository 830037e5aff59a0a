// Version 2 baking, pose sampling and the type 5 hook tail search.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "formats/bon.h"
#include "formats/stck.h"
#include "support/anim_writer.h"

namespace {

using namespace tessaro::testing;

// Builds its input in memory with the test writers, then times three jobs: parsing a version 2
// clip against a skeleton, working out a world pose from the parsed clip, and finding hook records
// in 4 MiB of noise. The inputs are function-local statics, built on first entry and so kept out
// of the timed loops. The skeleton has to be parsed first, because the clip loader takes a pointer
// to it.
constexpr int kBones = 120;
constexpr int kFrames = 600;

// 120 bones in chains of six under one root, each a step above its parent.
BonDesc wide_skeleton() {
  BonDesc d;
  for (int i = 0; i < kBones; ++i) {
    BonBoneDesc b;
    b.name = "Bone" + std::to_string(i);
    // Bones 1, 7, 13 and so on hang from bone 0 and the rest from the bone just before, so 1 to 6
    // form one chain. The last chain, 115 to 119, has only five.
    b.parent = i == 0 ? -1 : (i % 6 == 1 ? 0 : i - 1);
    b.flag = i % 7 == 3 ? 2 : 0;
    b.m1 = stored_matrix(tessaro::Matrix::Translation(tessaro::Vector(0.1, 0.2, 0.05)));
    d.bones.push_back(b);
  }
  link_children(d);
  return d;
}

// Every bone animated, a key every 12 frames with key times.
std::string sparse_clip() {
  StckDesc d;
  d.version = 2;
  // The last frame's number, 599, not the count. The last key lies at 588, which leaves 11 frames
  // with no key after them.
  d.end = kFrames - 1;
  for (int b = 0; b < kBones; ++b) {
    StckGroupDesc g;
    g.bone = b;
    for (int f = 0; f < kFrames; f += 12) {
      g.locs.push_back({float(std::sin(f * 0.01 + b)), 0.2f, 0.05f});
      g.rots.push_back(rotation_slots({1, double(b % 3), 0.5}, 40.0 * std::sin(f * 0.02 + b)));
      g.loc_times.push_back(int16_t(f));
      g.rot_times.push_back(int16_t(f));
    }
    d.groups.push_back(g);
  }
  return write_stck(d);
}

void BM_BakeV2_120Bones600Frames(benchmark::State& state) {
  static const std::string bon = write_bon(wide_skeleton());
  static const tessaro::Skeleton sk = tessaro::BON_Loader(bon).parse();
  static const std::string clip = sparse_clip();
  for (auto _ : state) {
    tessaro::Clip c = tessaro::STCK_Loader(clip, &sk).parse();
    benchmark::DoNotOptimize(c.groups.size());
  }
  // Counts baked frames, 120 x 600 = 72,000 an iteration, not the 120 x 50 = 6,000 key times
  // stored in the clip.
  state.counters["keys/s"] =
      benchmark::Counter(double(kBones) * kFrames * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BakeV2_120Bones600Frames)->Unit(benchmark::kMillisecond);

void BM_SamplePoseWorld120Bones(benchmark::State& state) {
  static const std::string bon = write_bon(wide_skeleton());
  static const tessaro::Skeleton sk = tessaro::BON_Loader(bon).parse();
  static const std::string bytes = sparse_clip();
  static const tessaro::Clip clip = tessaro::STCK_Loader(bytes, &sk).parse();
  int64_t fr = 0;
  for (auto _ : state) {
    tessaro::PoseWorld pw = tessaro::sample_pose_world(clip, fr);
    benchmark::DoNotOptimize(pw.world.data());
    // Wraps after 599, the clip's end, however many iterations run.
    fr = (fr + 1) % kFrames;
  }
}
BENCHMARK(BM_SamplePoseWorld120Bones)->Unit(benchmark::kMicrosecond);

void BM_Type5TailSearch(benchmark::State& state) {
  static const std::string tail = [] {
    std::mt19937 g(7);
    std::string s(size_t(4) << 20, '\0');
    for (char& c : s) c = char(g() & 0xFF);
    // The records follow the noise, so they sit at the very end of the buffer.
    for (const char* n : {"HH_weapon", "CC_head", "HH_root"}) s += type5_hook_record(n, 0, 1);
    return s;
  }();
  for (auto _ : state) {
    auto hooks = tessaro::parse_type5_hooks(tail, 3);
    if (hooks.size() != 3) state.SkipWithError("hooks not found");
    benchmark::DoNotOptimize(hooks.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(tail.size()));
}
BENCHMARK(BM_Type5TailSearch)->Unit(benchmark::kMillisecond);

// The worst case: noise without any match, every start offset tried.
void BM_Type5TailSearchNoMatch(benchmark::State& state) {
  static const std::string tail = [] {
    std::mt19937 g(11);
    // The fixed seed repeats the same noise in each run. The loop below overwrites 83 bytes at 84
    // places, and its 200-byte margin keeps the last of them inside the buffer.
    std::string s(size_t(4) << 20, '\0');
    for (char& c : s) c = char(g() & 0xFF);
    // Sprinkle accepted-looking records so the chain bookkeeping is exercised.
    for (size_t at = 1000; at + 200 < s.size(); at += 50'000)
      s.replace(at, 83, type5_hook_record("HH_x", 0, 1));
    return s;
  }();
  for (auto _ : state) {
    auto hooks = tessaro::parse_type5_hooks(tail, 3);
    // Three hooks are asked for and the planted records stand alone, 50,000 bytes apart, so the
    // result has to be empty.
    if (!hooks.empty()) state.SkipWithError("unexpected match");
    benchmark::DoNotOptimize(hooks.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(tail.size()));
}
BENCHMARK(BM_Type5TailSearchNoMatch)->Unit(benchmark::kMillisecond);

}  // namespace
