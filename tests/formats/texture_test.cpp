#include "formats/texture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "formats/error.h"
#include "platform/fs.h"
#include "support/scene_writer.h"
#include "support/texture_writer.h"
#include "support/writer.h"

namespace tessaro {
namespace {

using namespace tessaro::testing;

// A per-pixel DXT decoder written the long way round, as the formats'
// documentation describes them, to check the fast block loops against.
struct Rgba {
  int r, g, b, a;
};

Rgba widen565(int c) {
  int r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
  return {(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2), 255};
}

Rgba reference_pixel(const uint8_t* blocks, int width, int kind, int x, int y) {
  const int bw = (width + 3) / 4;
  const int bsize = kind == 1 ? 8 : 16;
  const uint8_t* blk = blocks + (size_t(y / 4) * size_t(bw) + size_t(x / 4)) * size_t(bsize);
  const int i = (y % 4) * 4 + (x % 4);
  const uint8_t* col = kind == 1 ? blk : blk + 8;
  const int c0 = col[0] | (col[1] << 8), c1 = col[2] | (col[3] << 8);
  const Rgba e0 = widen565(c0), e1 = widen565(c1);
  const int sel = (col[4 + i / 4] >> (2 * (i % 4))) & 3;
  Rgba out{};
  if (sel == 0) out = e0;
  if (sel == 1) out = e1;
  if (kind != 1 || c0 > c1) {
    if (sel == 2) out = {(2 * e0.r + e1.r) / 3, (2 * e0.g + e1.g) / 3, (2 * e0.b + e1.b) / 3, 255};
    if (sel == 3) out = {(e0.r + 2 * e1.r) / 3, (e0.g + 2 * e1.g) / 3, (e0.b + 2 * e1.b) / 3, 255};
  } else {
    if (sel == 2) out = {(e0.r + e1.r) / 2, (e0.g + e1.g) / 2, (e0.b + e1.b) / 2, 255};
    if (sel == 3) out = {0, 0, 0, 0};
  }
  if (kind == 3) {
    out.a = ((blk[i / 2] >> (4 * (i % 2))) & 15) * 17;
  } else if (kind == 5) {
    const int a0 = blk[0], a1 = blk[1];
    const int bit = 3 * i;
    int code = 0;
    for (int k = 0; k < 3; ++k) code |= ((blk[2 + (bit + k) / 8] >> ((bit + k) % 8)) & 1) << k;
    int table[8] = {a0, a1};
    for (int k = 2; k < 8; ++k) {
      if (a0 > a1)
        table[k] = ((8 - k) * a0 + (k - 1) * a1) / 7;
      else
        table[k] = k < 6 ? ((6 - k) * a0 + (k - 1) * a1) / 5 : (k == 6 ? 0 : 255);
    }
    out.a = table[code];
  }
  return out;
}

std::string random_blocks(int width, int height, int kind, uint32_t seed) {
  const size_t n = size_t((width + 3) / 4) * size_t((height + 3) / 4) * (kind == 1 ? 8 : 16);
  std::string s(n, '\0');
  for (auto& c : s) {
    seed = seed * 1103515245u + 12345u;
    c = char(seed >> 23);
  }
  return s;
}

void expect_image(const Image& got, const Image& want, const std::string& what) {
  ASSERT_EQ(got.width, want.width) << what;
  ASSERT_EQ(got.height, want.height) << what;
  ASSERT_EQ(got.rgba.size(), want.rgba.size()) << what;
  for (size_t i = 0; i < want.rgba.size(); ++i) {
    if (got.rgba[i] != want.rgba[i]) {
      const size_t px = i / 4;
      FAIL() << what << ": pixel (" << px % size_t(want.width) << ", " << px / size_t(want.width)
             << ") channel " << i % 4 << " is " << int(got.rgba[i]) << ", expected " << int(want.rgba[i]);
    }
  }
}

Image from_pixels(int w, int h, std::vector<uint8_t> px) { return Image{w, h, std::move(px)}; }

TEST(Dxt, HandComputedBlocks) {
  struct Case {
    const char* what;
    int kind;
    std::vector<uint8_t> block;
    std::vector<uint8_t> first4;  // pixels 0..3 (top row), RGBA
  };
  const std::vector<Case> cases = {
      // Red over blue, indices 0, 1, 2, 3: thirds truncate (170 = 510 / 3, 85 = 255 / 3).
      {"DXT1 four colours",
       1,
       {0x00, 0xf8, 0x1f, 0x00, 0xe4, 0, 0, 0},
       {255, 0, 0, 255, 0, 0, 255, 255, 170, 0, 85, 255, 85, 0, 170, 255}},
      // Blue over red: three-colour mode, half is 127, index 3 transparent black.
      {"DXT1 three colours",
       1,
       {0x1f, 0x00, 0x00, 0xf8, 0xe4, 0, 0, 0},
       {0, 0, 255, 255, 255, 0, 0, 255, 127, 0, 127, 255, 0, 0, 0, 0}},
      // Equal endpoints are the three-colour mode too.
      {"DXT1 equal endpoints",
       1,
       {0x20, 0x00, 0x20, 0x00, 0xc0, 0, 0, 0},
       {0, 4, 0, 255, 0, 4, 0, 255, 0, 4, 0, 255, 0, 0, 0, 0}},
      // 6-bit green 1 widens to 4, 5-bit 1 to 8; DXT3 colour keeps four colours with c0 < c1.
      {"DXT3 nibbles and four colours",
       3,
       {0x10, 0xf2, 0, 0, 0, 0, 0, 0, 0x20, 0x00, 0x01, 0x08, 0xe4, 0, 0, 0},
       {0, 4, 0, 0, 8, 0, 8, 17, 2, 2, 2, 34, 5, 1, 5, 255}},
      // a0 > a1: eight alphas in sevenths; indices 0, 1, 2, 7 in the first four pixels.
      {"DXT5 eight alphas",
       5,
       {255, 0, 0x88, 0x0e, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0},
       {255, 255, 255, 255, 255, 255, 255, 0, 255, 255, 255, 218, 255, 255, 255, 36}},
      // a0 <= a1: six alphas in fifths, then 0 and 255 (indices 2, 5, 6, 7).
      {"DXT5 six alphas",
       5,
       {0, 255, 0xaa, 0x0f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       {0, 0, 0, 51, 0, 0, 0, 204, 0, 0, 0, 0, 0, 0, 0, 255}},
  };
  for (const Case& c : cases) {
    std::string blk(c.block.begin(), c.block.end());
    Image img = decode_texture(dds_dxt_blocks(4, 4, c.kind, blk));
    ASSERT_EQ(img.width, 4) << c.what;
    std::vector<uint8_t> top(img.rgba.begin(), img.rgba.begin() + 16);
    EXPECT_EQ(top, c.first4) << c.what;
  }
}

TEST(Dxt, MatchesReferenceAtEverySize) {
  struct Case {
    int w, h;
  };
  const Case sizes[] = {{1, 1}, {2, 3}, {4, 4}, {5, 4}, {13, 7}, {16, 9}, {64, 64}, {3, 17}};
  for (int kind : {1, 3, 5}) {
    for (const Case& s : sizes) {
      const std::string blocks = random_blocks(s.w, s.h, kind, uint32_t(kind * 1000 + s.w * 31 + s.h));
      const Image img = decode_texture(dds_dxt_blocks(s.w, s.h, kind, blocks));
      Image want{s.w, s.h, std::vector<uint8_t>(size_t(s.w) * size_t(s.h) * 4)};
      for (int y = 0; y < s.h; ++y) {
        for (int x = 0; x < s.w; ++x) {
          Rgba p = reference_pixel(reinterpret_cast<const uint8_t*>(blocks.data()), s.w, kind, x, y);
          uint8_t* o = &want.rgba[(size_t(y) * size_t(s.w) + size_t(x)) * 4];
          o[0] = uint8_t(p.r), o[1] = uint8_t(p.g), o[2] = uint8_t(p.b), o[3] = uint8_t(p.a);
        }
      }
      expect_image(img, want,
                   "DXT" + std::to_string(kind) + " " + std::to_string(s.w) + "x" + std::to_string(s.h));
    }
  }
}

// Every pair of alpha endpoints, each with a block whose sixteen indices
// cycle through all eight codes from a different start, beside random colour
// blocks (both colour orders); the fast and the portable DXT5 paths must both
// give the reference's pixels. The image is narrower than a whole number of
// blocks both ways so the cropped edge path is covered too.
TEST(Dxt, Dxt5EveryAlphaPairMatchesReference) {
  constexpr int kW = 1022, kH = 1022;  // 256 x 256 blocks: one for each endpoint pair
  std::string blocks = random_blocks(kW, kH, 5, 77);
  for (int n = 0; n < 65536; ++n) {
    uint8_t* b = reinterpret_cast<uint8_t*>(&blocks[size_t(n) * 16]);
    b[0] = uint8_t(n & 0xff), b[1] = uint8_t(n >> 8);
    uint64_t bits = 0;
    for (int k = 0; k < 16; ++k) bits |= uint64_t((k + n + (n >> 8)) & 7) << (3 * k);
    for (int k = 0; k < 6; ++k) b[2 + k] = uint8_t(bits >> (8 * k));
  }
  const auto* src = reinterpret_cast<const uint8_t*>(blocks.data());
  Image want{kW, kH, std::vector<uint8_t>(size_t(kW) * kH * 4)};
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const Rgba p = reference_pixel(src, kW, 5, x, y);
      uint8_t* o = &want.rgba[(size_t(y) * kW + size_t(x)) * 4];
      o[0] = uint8_t(p.r), o[1] = uint8_t(p.g), o[2] = uint8_t(p.b), o[3] = uint8_t(p.a);
    }
  }
  Image fast{kW, kH, std::vector<uint8_t>(want.rgba.size())}, portable = fast;
  decode_dxt5(src, kW, kH, fast.rgba.data());
  decode_dxt5_portable(src, kW, kH, portable.rgba.data());
  expect_image(fast, want, "DXT5");
  expect_image(portable, want, "DXT5 portable");
}

TEST(Dxt, EncodedPictureComesBackClose) {
  // An stb_dxt round trip keeps the picture: catches block order and row
  // placement faults that random blocks cannot show.
  const Image src = pattern_image(32, 16, true);
  for (int kind : {1, 3, 5}) {
    const Image img = decode_texture(dds_dxt_blocks(32, 16, kind, encode_dxt_blocks(src, kind)));
    ASSERT_EQ(img.rgba.size(), src.rgba.size());
    int worst_rg = 0;
    for (size_t i = 0; i < src.rgba.size(); i += 4)
      for (int c = 0; c < 2; ++c)
        worst_rg = std::max(worst_rg, std::abs(int(img.rgba[i + c]) - int(src.rgba[i + c])));
    EXPECT_LT(worst_rg, 48) << "DXT" << kind;
  }
}

TEST(DdsPacked, EveryLayout) {
  const Image src = pattern_image(7, 5, true);
  for (DdsLayout l : {DdsLayout::A8R8G8B8, DdsLayout::X8R8G8B8, DdsLayout::R8G8B8, DdsLayout::R5G6B5,
                      DdsLayout::A1R5G5B5, DdsLayout::A4R4G4B4, DdsLayout::L8, DdsLayout::A8L8}) {
    expect_image(decode_texture(dds_packed(src, l)), expected_packed(src, l), dds_layout_name(l));
  }
}

TEST(DdsPacked, WideningRepeatsTopBits) {
  // 565 pixel 0x0821: red 1 -> 8, green 1 -> 4, blue 1 -> 8; 4444 0x8421 -> 17, 34, 68, 136.
  std::string f565 =
      dds_header(2, 1, 0x40, 0, 16, 0xf800, 0x07e0, 0x001f, 0) + std::string("\x21\x08\xff\xff", 4);
  expect_image(decode_texture(f565), from_pixels(2, 1, {8, 4, 8, 255, 255, 255, 255, 255}), "565");
  std::string f4444 =
      dds_header(1, 1, 0x41, 0, 16, 0x0f00, 0x00f0, 0x000f, 0xf000) + std::string("\x21\x84", 2);
  expect_image(decode_texture(f4444), from_pixels(1, 1, {68, 34, 17, 136}), "4444");
  // A red mask with a hole spans bits 4..11 and reads as that 8-bit field.
  std::string holes = dds_header(1, 1, 0x40, 0, 16, 0x0f30, 0, 0, 0) + std::string("\x30\x0f", 2);
  expect_image(decode_texture(holes), from_pixels(1, 1, {0xf3, 0, 0, 255}), "mask with a hole");
}

TEST(DdsHeader, OtherWaysOfNamingTheLayout) {
  const std::string blocks = random_blocks(8, 4, 1, 7);
  const Image want = decode_texture(dds_dxt_blocks(8, 4, 1, blocks));
  // DX10 extension with DXGI BC1.
  Bytes dx10;
  dx10.raw(dds_header(8, 4, 0x4, fourcc_code("DX10"), 0, 0, 0, 0, 0)).u32(71).u32(3).u32(0).u32(1).u32(0);
  expect_image(decode_texture(dx10.data + blocks), want, "DX10 BC1");
  // A FourCC without the FourCC flag.
  expect_image(decode_texture(dds_header(8, 4, 0, fourcc_code("DXT1"), 0, 0, 0, 0, 0) + blocks), want,
               "DXT1 without flag");
  // Mip levels after the top one are ignored.
  expect_image(decode_texture(dds_dxt_blocks(8, 4, 1, blocks) + std::string(16, '\x55')), want, "mips");
  // D3DFMT_A8R8G8B8 (21) as a numeric FourCC.
  const Image src = pattern_image(3, 2, true);
  std::string argb = dds_packed(src, DdsLayout::A8R8G8B8);
  std::string coded = dds_header(3, 2, 0x4, 21, 0, 0, 0, 0, 0) + argb.substr(128);
  expect_image(decode_texture(coded), src, "D3DFMT 21");
}

TEST(OtherFormats, DecodedByContent) {
  const Image src = pattern_image(9, 6, true);
  Image opaque = src;
  for (size_t i = 3; i < opaque.rgba.size(); i += 4) opaque.rgba[i] = 255;
  Image grey = opaque;
  for (size_t i = 0; i < grey.rgba.size(); i += 4) grey.rgba[i + 1] = grey.rgba[i + 2] = grey.rgba[i];
  struct Case {
    const char* what;
    std::string bytes;
    const Image* want;
  };
  const Case cases[] = {
      {"PNG", png(src), &src},
      {".dds holding PNG", png(src), &src},
      {"TGA 32 top first", tga(src, 4, true), &src},
      {"TGA 32 bottom first", tga(src, 4, false), &src},
      {"TGA 24 bottom first", tga(src, 3, false), &opaque},
      {"TGA 24 top first RLE", tga(src, 3, true, true), &opaque},
      {"TGA grey", tga(src, 1, false), &grey},
      {"BMP 24", bmp24(src), &opaque},
  };
  for (const Case& c : cases) expect_image(decode_texture(c.bytes), *c.want, c.what);
}

TEST(OtherFormats, JpegInsideADdsName) {
  // A smooth picture so that JPEG's loss stays small.
  Image src = pattern_image(24, 16, false);
  for (size_t i = 0; i < src.rgba.size(); i += 4) src.rgba[i + 2] = 128;
  const std::string path = write_file(::testing::TempDir() + "tessaro_tex/jpeg_inside.dds", jpeg(src, 95));
  const Image img = load_texture_file(path);
  ASSERT_EQ(img.width, 24);
  ASSERT_EQ(img.height, 16);
  int worst = 0;
  for (size_t i = 0; i < src.rgba.size(); ++i)
    worst = std::max(worst, std::abs(int(img.rgba[i]) - int(src.rgba[i])));
  EXPECT_LT(worst, 16);
}

TEST(Damaged, FailWithClearText) {
  const std::string dxt5 = dds_dxt_blocks(8, 8, 5, random_blocks(8, 8, 5, 3));
  std::string png_bytes = png(pattern_image(16, 16));
  // A PNG whose header claims 8000 x 8000 pixels in a few hundred bytes.
  std::string huge_png = png_bytes;
  for (int k = 0; k < 2; ++k) {
    huge_png[16 + 4 * k + 0] = 0, huge_png[16 + 4 * k + 1] = 0;
    huge_png[16 + 4 * k + 2] = char(8000 >> 8), huge_png[16 + 4 * k + 3] = char(8000 & 0xff);
  }
  std::string tga_bytes = tga(pattern_image(64, 64), 4, true);
  std::string tga_rle = tga(pattern_image(8, 8), 3, false, true);
  std::string bmp_bytes = bmp24(pattern_image(5, 4));
  std::string jpeg_bytes = jpeg(pattern_image(32, 32), 90);
  struct Case {
    const char* what;
    std::string bytes;
    const char* text;
  };
  const Case cases[] = {
      {"empty", "", "empty"},
      {"garbage", "hello, this is not an image at all", "unrecognised"},
      {"DDS header cut", dxt5.substr(0, 100), "truncated header"},
      {"DDS pixels cut", dxt5.substr(0, dxt5.size() - 1), "truncated 8x8 DXT5"},
      {"DDS zero width", dds_header(0, 4, 0x4, fourcc_code("DXT1"), 0, 0, 0, 0, 0) + std::string(8, '\0'),
       "bad dimensions"},
      {"DDS huge", dds_header(30000, 30000, 0x4, fourcc_code("DXT1"), 0, 0, 0, 0, 0) + std::string(64, '\0'),
       "bytes of pixel data needed"},
      {"DDS too wide", dds_header(1u << 20, 1, 0x4, fourcc_code("DXT1"), 0, 0, 0, 0, 0), "bad dimensions"},
      {"DDS unknown FourCC",
       dds_header(4, 4, 0x4, fourcc_code("ATI2"), 0, 0, 0, 0, 0) + std::string(16, '\0'),
       "unsupported FourCC 'ATI2'"},
      {"DDS odd bit count", dds_header(4, 4, 0x40, 0, 12, 0xf00, 0xf0, 0xf, 0) + std::string(64, '\0'),
       "bit count 12"},
      {"DDS mask outside pixel",
       dds_header(4, 4, 0x40, 0, 16, 0xff0000, 0xff00, 0xff, 0) + std::string(64, '\0'), "masks"},
      {"PNG cut", png_bytes.substr(0, png_bytes.size() / 2), "PNG"},
      {"PNG huge header", huge_png, "cannot fit"},
      {"TGA cut", tga_bytes.substr(0, 200), "TGA: truncated 64x64"},
      {"TGA RLE cut", tga_rle.substr(0, tga_rle.size() - 3), "TGA: truncated run-length"},
      {"BMP cut", bmp_bytes.substr(0, bmp_bytes.size() - 1), "BMP: truncated 5x4"},
      {"JPEG cut", jpeg_bytes.substr(0, jpeg_bytes.size() / 2), "JPEG"},
  };
  for (const Case& c : cases) {
    try {
      decode_texture(c.bytes);
      ADD_FAILURE() << c.what << ": decoded";
    } catch (const FormatError& e) {
      EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << c.what << ": " << e.what();
    }
  }
}

TEST(Damaged, MissingFileIsIoError) {
  EXPECT_THROW(load_texture_file(::testing::TempDir() + "tessaro_tex/none.dds"), IoError);
}

}  // namespace
}  // namespace tessaro

namespace tessaro {
namespace {

std::string decode_error(const std::string& bytes, const TextureLimits& limits = {}) {
  try {
    const Image img = decode_texture(bytes, limits);
    return "decoded " + std::to_string(img.width) + "x" + std::to_string(img.height);
  } catch (const FormatError& e) {
    return e.what();
  }
}

// Images are judged by their header before a pixel is decoded: wider or
// higher than the GPU's limit, or more RGBA than a texture may take, is
// refused. Before, a 200 KB one-bit PNG decoded to 576 MB (twice over).
TEST(Bombs, ImagesBeyondTheLimitsAreRefusedFromTheHeader) {
  const std::string small = testing::png_bomb(64, 64);
  const Image img = decode_texture(small);
  ASSERT_EQ(img.width, 64);
  EXPECT_EQ(img.rgba[0], 0);
  EXPECT_EQ(img.rgba[3], 255);

  const std::string bomb = testing::png_bomb(12000, 12000);
  EXPECT_LT(bomb.size(), 200'000u);
  const std::string wide = testing::png_bomb(23168, 23168);
  const std::string dxt1 = testing::dds_header(8192, 8200, 0x4, testing::fourcc_code("DXT1"), 0, 0, 0, 0, 0) +
                           std::string(size_t(8192 / 4) * (8200 / 4) * 8, '\0');
  struct Case {
    const char* what;
    const std::string& bytes;
    TextureLimits limits;
    std::string text;
  } cases[] = {
      {"PNG bomb",
       bomb,
       {},
       "PNG: 12000x12000 would take 576000000 bytes decoded, more than the limit of 268435456"},
      {"PNG past the side limit", wide, {}, "PNG: 23168x23168 is larger than the texture size limit 16384"},
      {"DXT1 just past 256 MiB",
       dxt1,
       {},
       "DDS: 8192x8200 would take 268697600 bytes decoded, more than the limit"},
      {"the window's own limit",
       small,
       {32, MAX_TEXTURE_BYTES},
       "PNG: 64x64 is larger than the texture size limit 32"},
      {"a small byte limit", small, {16384, 64 * 64 * 4 - 1}, "PNG: 64x64 would take 16384 bytes decoded"},
      {"exactly at both limits", small, {64, 64 * 64 * 4}, "decoded 64x64"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(decode_error(c.bytes, c.limits).rfind(c.text, 0), 0u)
        << c.what << ": " << decode_error(c.bytes, c.limits);
}

// A file's header is read before the rest of it: a sparse 512 MiB DXT1 at
// 32768 x 32768 costs its first bytes, not half a gigabyte and then 4 GB.
TEST(Bombs, AFileIsRefusedFromItsHeaderBeforeItsPixelsAreRead) {
  testing::TempTree t("texture_sparse");
  const std::string path =
      t.file("big.dds", testing::dds_header(32768, 32768, 0x4, testing::fourcc_code("DXT1"), 0, 0, 0, 0, 0));
  std::filesystem::resize_file(fs_path(path), 128 + (512ull << 20) - 128);
  int seen = 0;
  try {
    load_texture_file(path, {}, [&](const TextureHeader&) { ++seen; });
    ADD_FAILURE() << "decoded";
  } catch (const FormatError& e) {
    EXPECT_STREQ(e.what(), "DDS: 32768x32768 is larger than the texture size limit 16384");
  }
  EXPECT_EQ(seen, 0);
  // The caller's own check sees the header of an image within the limits,
  // and may refuse it.
  const std::string ok = t.file("ok.png", testing::png(testing::pattern_image(8, 4)));
  TextureHeader head;
  EXPECT_EQ(load_texture_file(ok, {}, [&](const TextureHeader& h) { head = h; }).width, 8);
  EXPECT_EQ(head.kind, TextureKind::Png);
  EXPECT_EQ(head.rgba_bytes(), 8u * 4 * 4);
  EXPECT_THROW(load_texture_file(ok, {}, [](const TextureHeader&) { throw FormatError("no"); }), FormatError);
}

}  // namespace
}  // namespace tessaro
