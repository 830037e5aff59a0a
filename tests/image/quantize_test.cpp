#include "image/quantize.h"

#include <gtest/gtest.h>

#include <set>

#include "support/image_fixture.h"

namespace tessaro {
namespace {

RgbImage expand(const IndexedImage& q) {
  RgbImage out(q.width, q.height);
  for (size_t i = 0; i < q.indices.size(); ++i)
    for (int c = 0; c < 3; ++c) out.pixels[i * 3 + c] = q.palette[size_t(q.indices[i]) * 3 + c];
  return out;
}

RgbImage from_colours(const std::vector<std::array<uint8_t, 3>>& px) {
  RgbImage img(int(px.size()), 1);
  for (size_t i = 0; i < px.size(); ++i)
    for (int c = 0; c < 3; ++c) img.pixels[i * 3 + c] = px[i][c];
  return img;
}

TEST(MedianCut, FewColoursAreKeptExactly) {
  RgbImage img = testing::flat_image(16, 16, 9, 9, 9);
  for (int i = 0; i < 200; ++i) img.pixels[size_t(i) * 3] = uint8_t(i);  // 200 distinct colours
  IndexedImage q = median_cut(img);
  EXPECT_EQ(q.colour_count(), 200u);
  EXPECT_EQ(expand(q), img);

  IndexedImage one = median_cut(testing::flat_image(3, 2, 1, 2, 3));
  ASSERT_EQ(one.colour_count(), 1u);
  EXPECT_EQ(one.palette, (std::vector<uint8_t>{1, 2, 3}));
}

TEST(MedianCut, ManyColoursGiveAFullPaletteAndNearestMapping) {
  RgbImage img = testing::scene_frame(160, 100, 5);
  IndexedImage q = median_cut(img);
  ASSERT_EQ(q.colour_count(), 256u);
  ASSERT_EQ(q.indices.size(), img.pixel_count());
  // Every pixel maps to a palette colour nearest to it.
  for (size_t i = 0; i < img.pixel_count(); ++i) {
    auto d = [&](size_t e) {
      int s = 0;
      for (int c = 0; c < 3; ++c) {
        int v = int(img.pixels[i * 3 + c]) - q.palette[e * 3 + c];
        s += v * v;
      }
      return s;
    };
    int best = d(0);
    for (size_t e = 1; e < 256; ++e) best = std::min(best, d(e));
    ASSERT_EQ(d(q.indices[i]), best) << "pixel " << i;
  }
  EXPECT_GT(testing::psnr(img, expand(q)), 38.0);
  EXPECT_EQ(median_cut(img), q);  // depends on the image only
}

TEST(MedianCut, BoxColoursAreWeightedMeans) {
  // Red 0 on three pixels, 10 on one, 250 on four: the weighted median is
  // 10, so the boxes are {0, 10} and {250}; the lower box's colour is the
  // pixel-weighted mean 2.5 (rounded to 3), not the mean of its colours (5).
  RgbImage img = from_colours(
      {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {10, 0, 0}, {250, 0, 0}, {250, 0, 0}, {250, 0, 0}, {250, 0, 0}});
  IndexedImage q = median_cut(img, 2);
  ASSERT_EQ(q.colour_count(), 2u);
  std::set<int> reds{q.palette[0], q.palette[3]};
  EXPECT_EQ(reds, (std::set<int>{3, 250}));

  IndexedImage mean = median_cut(img, 1);
  ASSERT_EQ(mean.colour_count(), 1u);
  EXPECT_EQ(mean.palette[0], 126);  // (0 * 3 + 10 + 250 * 4) / 8 = 126.25
  EXPECT_EQ(std::set<uint8_t>(mean.indices.begin(), mean.indices.end()), std::set<uint8_t>{0});
}

TEST(MedianCut, PaletteEntriesFollowThePixelCount) {
  // Two families of 64 distinct colours each: reds covering many pixels,
  // blues one pixel each. Splitting where the weighted spread is largest
  // spends most of the palette on the reds.
  std::vector<std::array<uint8_t, 3>> px;
  for (int i = 0; i < 64; ++i) {
    for (int k = 0; k < 50; ++k) px.push_back({uint8_t(128 + i), uint8_t(i), 0});
    px.push_back({0, uint8_t(i), uint8_t(128 + i)});
  }
  IndexedImage q = median_cut(from_colours(px), 16);
  ASSERT_EQ(q.colour_count(), 16u);
  int reds = 0;
  for (size_t e = 0; e < 16; ++e) reds += q.palette[e * 3] > q.palette[e * 3 + 2];
  EXPECT_GE(reds, 12);
}

TEST(MedianCut, SmallLimitsAndNoise) {
  RgbImage img = testing::noise_image(64, 64, 3);  // about 4096 distinct colours
  for (int k : {1, 2, 3, 17, 256}) {
    IndexedImage q = median_cut(img, k);
    EXPECT_EQ(q.colour_count(), size_t(k));
    for (uint8_t i : q.indices) ASSERT_LT(i, k);
  }
}

}  // namespace
}  // namespace tessaro
