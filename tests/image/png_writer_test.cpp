/*
 * Checks PNG writing by decoding the output with stb_image and comparing pixels, then walking the
 * chunk list to see that nothing but the image itself was stored. A sink that refuses every write
 * and an empty image must each produce an error string.
 */
#include "image/png_writer.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include "support/image_fixture.h"

namespace tessaro {
namespace {

// Starts after the 8-byte signature and steps over length, type, data and CRC. An IHDR with 13
// data bytes at offset 8 puts the next chunk at 8 + 12 + 13 = 33. The length is big-endian, and
// the bytes go through uint8_t so that a signed char cannot smear its sign.
std::vector<std::string> chunk_types(const std::string& png) {
  std::vector<std::string> out;
  for (size_t p = 8; p + 8 <= png.size();) {
    uint32_t len = uint32_t(uint8_t(png[p])) << 24 | uint32_t(uint8_t(png[p + 1])) << 16 |
                   uint32_t(uint8_t(png[p + 2])) << 8 | uint8_t(png[p + 3]);
    out.push_back(png.substr(p + 4, 4));
    p += 12 + len;
  }
  return out;
}

TEST(PngWriter, RgbWithoutTextReadsBack) {
  RgbImage img = testing::scene_frame(33, 21, 2);
  StringSink sink;
  ASSERT_EQ(write_png_rgb(sink, img), "");
  int w = 0, h = 0, n = 0;
  // Asking for 0 channels keeps the file's own count, so `n == 3` shows that no alpha was written.
  unsigned char* px = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(sink.bytes.data()),
                                            int(sink.bytes.size()), &w, &h, &n, 0);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(w, 33);
  EXPECT_EQ(h, 21);
  EXPECT_EQ(n, 3);
  EXPECT_TRUE(std::equal(img.pixels.begin(), img.pixels.end(), px));
  stbi_image_free(px);
  for (const std::string& t : chunk_types(sink.bytes))
    EXPECT_TRUE(t == "IHDR" || t == "IDAT" || t == "IEND") << t;
}

TEST(PngWriter, FailuresAreReported) {
  struct Broken : ByteSink {
    bool write(const void*, size_t) override { return false; }
  } broken;
  EXPECT_NE(write_png_rgb(broken, testing::flat_image(4, 4, 1, 2, 3)), "");
  StringSink sink;
  EXPECT_NE(write_png_rgb(sink, RgbImage{}), "");
}

}  // namespace
}  // namespace tessaro
