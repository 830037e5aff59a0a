/*
 * Runs the frame encoder against in-memory sinks and compares its bytes with those of the plain
 * GIF and PNG writers. Frames go in through push(), a worker encodes them into the sink, and
 * finish() returns an error text that is empty on success. GateSink blocks or fails writes on
 * demand, so a full queue, a write error and a cancel can be provoked without a real file.
 */
#include "image/frame_encoder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "image/gif_decode.h"
#include "image/gif_writer.h"
#include "image/png_writer.h"
#include "image/quantize.h"
#include "image/recording.h"
#include "support/image_fixture.h"

namespace tessaro {
namespace {

std::vector<RgbImage> clip(int n, int w = 48, int h = 30) {
  std::vector<RgbImage> f;
  for (int i = 0; i < n; ++i) f.push_back(testing::scene_frame(w, h, i));
  return f;
}

// Holds every write until opened, and can fail from a given byte on.
struct GateSink : ByteSink {
  std::mutex mu;
  std::condition_variable cv;
  bool open = true;
  // The default is never reached, so a sink fails only if a test lowers it.
  size_t fail_after = SIZE_MAX;
  std::string bytes;
  bool write(const void* d, size_t n) override {
    std::unique_lock lock(mu);
    // Blocks the thread that is writing, not the test; the wait releases the mutex, so set_open
    // can still get in.
    cv.wait(lock, [&] { return open; });
    // A write that would cross the limit is refused whole, so `bytes` never holds part of it.
    if (bytes.size() + n > fail_after) return false;
    bytes.append(static_cast<const char*>(d), n);
    return true;
  }
  void set_open(bool o) {
    std::lock_guard lock(mu);
    open = o;
    cv.notify_all();
  }
};

TEST(FrameEncoder, StreamedGifEqualsTheOneWrittenAtOnce) {
  std::vector<RgbImage> frames = clip(7);
  StringSink streamed;
  {
    FrameEncoder enc(RecordMode::gif, 15.0, streamed);
    for (const RgbImage& f : frames) ASSERT_TRUE(enc.push(f));
    ASSERT_EQ(enc.finish(), "");
    EXPECT_EQ(enc.written(), 7);
  }
  // Each frame is reduced on its own, so the bytes match only if the encoder also gives every
  // frame its own palette.
  std::vector<IndexedImage> reduced;
  for (const RgbImage& f : frames) reduced.push_back(median_cut(f));
  StringSink whole;
  ASSERT_EQ(write_gif(whole, reduced, durations(7, 15.0)), "");
  EXPECT_EQ(streamed.bytes, whole.bytes);

  testing::DecodedGif d = testing::decode_gif(streamed.bytes);
  ASSERT_EQ(d.frames.size(), 7u);
  // At 15 fps a frame lasts 6.67 hundredths. Rounding the end times gives 7 and 13, hence delays
  // of 7 and then 6, and the error does not add up.
  EXPECT_EQ(d.frames[0].delay_cs, 7);
  EXPECT_EQ(d.frames[1].delay_cs, 6);
}

TEST(FrameEncoder, PngWritesTheFirstFrame) {
  std::vector<RgbImage> frames = clip(2);
  StringSink s;
  FrameEncoder enc(RecordMode::png, 0, s);
  ASSERT_TRUE(enc.push(frames[0]));
  ASSERT_EQ(enc.finish(), "");
  StringSink want;
  ASSERT_EQ(write_png_rgb(want, frames[0]), "");
  EXPECT_EQ(s.bytes, want.bytes);
}

TEST(FrameEncoder, NoFramesIsAFailure) {
  StringSink s;
  FrameEncoder enc(RecordMode::gif, 15, s);
  EXPECT_NE(enc.finish(), "");
}

TEST(FrameEncoder, AFailedWriteStopsTheRecording) {
  GateSink sink;
  sink.fail_after = 2000;
  FrameEncoder enc(RecordMode::gif, 15, sink);
  bool refused = false;
  // The write fails on the worker, so which push first notices it depends on timing; the test
  // accepts a refusal at any frame or none at all.
  for (const RgbImage& f : clip(20))
    if (!enc.push(f)) {
      refused = true;
      break;
    }
  std::string err = enc.finish();
  EXPECT_NE(err, "");
  EXPECT_LT(enc.written(), 20);
  // Either a push saw the failure or finish() did; both report it.
  EXPECT_TRUE(refused || !err.empty());
  EXPECT_FALSE(enc.push(clip(1)[0]));
}

TEST(FrameEncoder, WaitingFramesAreBounded) {
  GateSink sink;
  sink.set_open(false);
  // The last argument limits how many frames may wait.
  FrameEncoder enc(RecordMode::gif, 15, sink, 2);
  std::vector<RgbImage> frames = clip(8, 16, 10);
  std::atomic<int> pushed{0};
  std::thread producer([&] {
    for (const RgbImage& f : frames) {
      if (!enc.push(f)) break;
      ++pushed;
    }
  });
  // The worker holds one frame (stuck in the sink) and two wait: the
  // producer cannot get further until the sink moves.
  for (int i = 0; i < 100 && pushed < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // Reaching 3 is not proof of a limit by itself; the pause gives the producer time to go past it
  // if nothing held it back.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(pushed.load(), 3);
  // Must come before join(): the producer is blocked in push() until the worker can write again.
  sink.set_open(true);
  producer.join();
  EXPECT_EQ(pushed.load(), 8);
  EXPECT_EQ(enc.finish(), "");
  EXPECT_EQ(testing::decode_gif(sink.bytes).frames.size(), 8u);
}

TEST(FrameEncoder, CancelStopsAtOnce) {
  // Declared before the encoder so that it outlives the worker that writes to it.
  GateSink sink;
  auto enc = std::make_unique<FrameEncoder>(RecordMode::gif, 15, sink, 2);
  for (const RgbImage& f : clip(2)) ASSERT_TRUE(enc->push(f));
  enc->cancel();
  EXPECT_FALSE(enc->push(clip(1)[0]));
  enc.reset();  // a second stop is harmless
}

}  // namespace
}  // namespace tessaro
