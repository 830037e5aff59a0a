/*
 * Checks GIF writing by encoding small indexed frames into a memory sink and reading the bytes
 * back with giflib, an independent decoder. The synthetic frames have predictable palettes and
 * indices, so these can be compared exactly, while a quantized scene is also judged by PSNR
 * against its source. The failure test uses a sink with a limited byte budget and invalid frames,
 * and expects a non-empty error string.
 */
#include "image/gif_writer.h"

#include <gtest/gtest.h>

#include "image/gif_decode.h"
#include "image/quantize.h"
#include "support/image_fixture.h"

namespace tessaro {
namespace {

// Entry i is (i, 255 - i, i * 7 mod 256), so entry 40 is (40, 215, 24) and no two entries are
// equal. The indices cycle through the palette, which uses every entry once there are at least
// `colours` pixels. `colours` must be from 1 to 256: zero would divide by zero, and more would not
// fit a byte.
IndexedImage frame_with_palette(int w, int h, int colours) {
  IndexedImage f;
  f.width = w;
  f.height = h;
  for (int i = 0; i < colours; ++i)
    f.palette.insert(f.palette.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)});
  f.indices.resize(size_t(w) * h);
  for (size_t i = 0; i < f.indices.size(); ++i) f.indices[i] = uint8_t(i % size_t(colours));
  return f;
}

// Fails every write after the first `budget` bytes.
struct ShortSink : ByteSink {
  // Bytes still accepted. A write that does not fit is refused whole and leaves the budget as it
  // was, so a smaller write afterwards can still succeed.
  size_t budget;
  explicit ShortSink(size_t b) : budget(b) {}
  bool write(const void*, size_t n) override {
    if (n > budget) return false;
    budget -= n;
    return true;
  }
};

TEST(GifWriter, FramesDelaysLoopAndDisposalReadBack) {
  // The sizes cover a single colour, a count that is not a power of two, the full 256 and a
  // palette with unused entries.
  std::vector<IndexedImage> frames = {frame_with_palette(30, 20, 1), frame_with_palette(30, 20, 5),
                                      frame_with_palette(30, 20, 256), frame_with_palette(30, 20, 3)};
  frames[3].indices.assign(frames[3].indices.size(), 0);  // entries 1 and 2 unused
  StringSink sink;
  ASSERT_EQ(write_gif(sink, frames, {70, 60, 20, 1230}), "");
  testing::DecodedGif d = testing::decode_gif(sink.bytes);
  ASSERT_EQ(d.error, "");
  EXPECT_EQ(d.version, "GIF89a");
  EXPECT_EQ(d.width, 30);
  EXPECT_EQ(d.height, 20);
  EXPECT_FALSE(d.global_map);
  EXPECT_EQ(d.loop_count, 0);
  ASSERT_EQ(d.frames.size(), 4u);
  // Delays go in as milliseconds and are stored in hundredths of a second, so 1230 becomes 123.
  const int delays[] = {7, 6, 2, 123};
  for (size_t i = 0; i < 4; ++i) {
    const auto& f = d.frames[i];
    EXPECT_EQ(f.delay_cs, delays[i]);
    EXPECT_EQ(f.disposal, DISPOSE_BACKGROUND);
    EXPECT_EQ(f.transparent, NO_TRANSPARENT_COLOR);
    EXPECT_EQ(f.left, 0);
    EXPECT_EQ(f.width, 30);
    EXPECT_EQ(f.indices, frames[i].indices);
    // The frame's own table: every given entry, padded to a power of two.
    size_t n = frames[i].colour_count(), stored = f.palette.size() / 3;
    EXPECT_GE(stored, std::max<size_t>(n, 2));
    // A power of two has one bit set: 5 colours padded to 8 give 8 & 7 = 0, while an unpadded 5
    // would give 5 & 4 = 4.
    EXPECT_EQ(stored & (stored - 1), 0u);
    EXPECT_TRUE(std::equal(frames[i].palette.begin(), frames[i].palette.end(), f.palette.begin())) << i;
  }
}

TEST(GifWriter, ReducedFramesDecodeToTheirPalettes) {
  RgbImage img = testing::scene_frame(64, 40, 1);
  IndexedImage q = median_cut(img);
  StringSink sink;
  ASSERT_EQ(write_gif(sink, {q}, {100}), "");
  testing::DecodedGif d = testing::decode_gif(sink.bytes);
  ASSERT_EQ(d.frames.size(), 1u);
  EXPECT_EQ(d.frames[0].indices, q.indices);
  EXPECT_GT(testing::psnr(img, d.frames[0].rgb), 35.0);
}

TEST(GifWriter, FailuresAreReported) {
  IndexedImage f = frame_with_palette(8, 8, 4);
  // Zero refuses the first non-empty write, 10 is less than the 13 bytes of a GIF header with its
  // screen descriptor, and 40 lets the output get further before failing.
  for (size_t budget : {size_t(0), size_t(10), size_t(40)}) {
    ShortSink sink(budget);
    EXPECT_NE(write_gif(sink, {f, f}, {100, 100}), "") << budget;
  }
  StringSink sink;
  GifWriter w(sink);
  ASSERT_EQ(w.begin(8, 8), "");
  EXPECT_NE(w.add_frame(frame_with_palette(9, 8, 4), 100), "");
  EXPECT_NE(w.finish(), "");  // the first failure stays
  StringSink empty;
  EXPECT_NE(write_gif(empty, {}, {}), "");
  IndexedImage bad = f;
  bad.palette.clear();
  EXPECT_NE(write_gif(empty, {bad}, {100}), "");
}

}  // namespace
}  // namespace tessaro
