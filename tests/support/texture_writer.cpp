/*
 * Builds DDS, TGA, BMP, PNG and JPEG files as byte strings in memory from an RGBA image, and works
 * out the pixels to expect where a packed layout loses bits. The packed DDS writer and its
 * expected result read the same mask table, so both agree on which bits are kept. Compressed DDS
 * takes two steps, blocks first and then a header put in front of them, which lets a caller supply
 * blocks of its own. PNG and JPEG go through stb, except for the huge PNG, whose deflate stream,
 * checksums and chunks are assembled by hand.
 */
#include "support/texture_writer.h"

#include <stb_dxt.h>
#include <stb_image_write.h>

#include <array>
#include <bit>
#include <cstring>
#include <stdexcept>

#include "support/writer.h"

namespace tessaro::testing {
namespace {

// A zero mask marks a channel the layout does not store. The masks may cover fewer bits than the
// pixel has: X8R8G8B8 takes 32 bits but masks only 24.
struct Masks {
  int bits;
  uint32_t flags, r, g, b, a;
};

Masks masks_of(DdsLayout l) {
  constexpr uint32_t RGB = 0x40, AP = 0x1, LUM = 0x20000;
  switch (l) {
    case DdsLayout::A8R8G8B8:
      return {32, RGB | AP, 0xff0000, 0xff00, 0xff, 0xff000000u};
    case DdsLayout::X8R8G8B8:
      return {32, RGB, 0xff0000, 0xff00, 0xff, 0};
    case DdsLayout::R8G8B8:
      return {24, RGB, 0xff0000, 0xff00, 0xff, 0};
    case DdsLayout::R5G6B5:
      return {16, RGB, 0xf800, 0x07e0, 0x001f, 0};
    case DdsLayout::A1R5G5B5:
      return {16, RGB | AP, 0x7c00, 0x03e0, 0x001f, 0x8000};
    case DdsLayout::A4R4G4B4:
      return {16, RGB | AP, 0x0f00, 0x00f0, 0x000f, 0xf000};
    // Grey layouts have only a red mask, so put drops green and blue, and expected_packed
    // recognises them by the 0x20000 flag.
    case DdsLayout::L8:
      return {8, LUM, 0xff, 0, 0, 0};
    case DdsLayout::A8L8:
      return {16, LUM | AP, 0xff, 0, 0, 0xff00};
  }
  return {};
}

int shift_of(uint32_t m) { return m ? std::countr_zero(m) : 0; }
int bits_of(uint32_t m) { return std::popcount(m); }

// Keeps the top bits that fit the mask and moves them into place. For v = 200 and mask 0x07e0 (6
// bits, shift 5), 200 >> 2 is 50, and 50 << 5 gives 0x640.
uint32_t put(uint8_t v, uint32_t mask) {
  if (!mask) return 0;
  return (uint32_t(v) >> (8 - bits_of(mask))) << shift_of(mask);
}

// For v = 200 and 5 bits, top is 25: the first pass gives 25 << 3 = 200, the second adds 25 >> 2 =
// 6, giving 206. The bit count must not be 0, or filled would never advance; callers test for
// absent channels first.
uint8_t widen(uint8_t v, int bits) {
  uint32_t top = uint32_t(v) >> (8 - bits), r = 0;
  // Repeat the kept bits from the top down until eight are filled.
  for (int filled = 0; filled < 8; filled += bits) {
    int sh = 8 - filled - bits;
    r |= sh >= 0 ? top << sh : top >> -sh;
  }
  return uint8_t(r);
}

// stb may deliver a file in several pieces, so each call appends; ctx is the std::string being
// filled.
void append_to(void* ctx, void* data, int size) {
  static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size_t(size));
}

}  // namespace

Image pattern_image(int width, int height, bool alpha, uint32_t seed) {
  Image img;
  img.width = width;
  img.height = height;
  img.rgba.resize(size_t(width) * size_t(height) * 4);
  uint32_t s = seed * 2654435761u + 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Advances once a pixel whether or not alpha is wanted, so one seed gives the same colours
      // in both cases.
      s = s * 1664525u + 1013904223u;
      uint8_t* p = &img.rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
      // Red runs from 0 at the left edge to 255 at the right. A one-pixel side divides by 1
      // instead of 0 and gives 0.
      p[0] = uint8_t(x * 255 / (width > 1 ? width - 1 : 1));
      p[1] = uint8_t(y * 255 / (height > 1 ? height - 1 : 1));
      p[2] = uint8_t(s >> 24);
      p[3] = alpha ? uint8_t((x * 37 + y * 91 + (s >> 16)) & 0xff) : 255;
    }
  }
  return img;
}

uint32_t fourcc_code(const char* f) {
  return uint32_t(uint8_t(f[0])) | (uint32_t(uint8_t(f[1])) << 8) | (uint32_t(uint8_t(f[2])) << 16) |
         (uint32_t(uint8_t(f[3])) << 24);
}

std::string dds_header(uint32_t width, uint32_t height, uint32_t pf_flags, uint32_t fourcc,
                       uint32_t bit_count, uint32_t rmask, uint32_t gmask, uint32_t bmask, uint32_t amask) {
  Bytes b;
  // The magic and the fields up to the 44 zeros take 76 bytes, the pixel format 32 and the tail
  // 20, which makes 128.
  b.raw("DDS ").u32(124).u32(0x1 | 0x2 | 0x4 | 0x1000).u32(height).u32(width).u32(0).u32(0).u32(1).zeros(44);
  b.u32(32).u32(pf_flags).u32(fourcc).u32(bit_count).u32(rmask).u32(gmask).u32(bmask).u32(amask);
  b.u32(0x1000).zeros(16);
  return b.data;
}

// The kind indexes the name table directly, so it must be 1, 3 or 5. The blocks are appended as
// given, without checking their length against the size.
std::string dds_dxt_blocks(int width, int height, int kind, const std::string& blocks) {
  const char* names[] = {"", "DXT1", "", "DXT3", "", "DXT5"};
  return dds_header(uint32_t(width), uint32_t(height), 0x4, fourcc_code(names[kind]), 0, 0, 0, 0, 0) + blocks;
}

std::string encode_dxt_blocks(const Image& img, int kind) {
  std::string out;
  // Rounds up to whole blocks: a width of 5 gives (5 + 3) / 4 = 2 blocks across.
  for (int by = 0; by < (img.height + 3) / 4; ++by) {
    for (int bx = 0; bx < (img.width + 3) / 4; ++bx) {
      uint8_t block[64];
      for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
          // Pixels past the right or bottom edge repeat the last column or row, so a partial block
          // gains no foreign colours and no read leaves the image.
          int sx = bx * 4 + x < img.width ? bx * 4 + x : img.width - 1;
          int sy = by * 4 + y < img.height ? by * 4 + y : img.height - 1;
          std::memcpy(block + (y * 4 + x) * 4, &img.rgba[(size_t(sy) * size_t(img.width) + size_t(sx)) * 4],
                      4);
        }
      }
      if (kind == 3) {
        // Explicit 4-bit alpha, then the colour block.
        uint8_t a[8] = {};
        // Two pixels share a byte, the even one in the low half: alphas 0xA7 and 0x3C give 0x3A.
        for (int i = 0; i < 16; ++i) a[i / 2] |= uint8_t((block[i * 4 + 3] >> 4) << ((i & 1) * 4));
        out.append(reinterpret_cast<char*>(a), 8);
        uint8_t c[8];
        stb_compress_dxt_block(c, block, 0, STB_DXT_HIGHQUAL);
        out.append(reinterpret_cast<char*>(c), 8);
      } else {
        uint8_t c[16];
        // With alpha on, stb writes 16 bytes, the alpha block before the colour block; without it
        // only 8, so just those are appended.
        stb_compress_dxt_block(c, block, kind == 5 ? 1 : 0, STB_DXT_HIGHQUAL);
        out.append(reinterpret_cast<char*>(c), kind == 5 ? 16 : 8);
      }
    }
  }
  return out;
}

const char* dds_layout_name(DdsLayout l) {
  switch (l) {
    case DdsLayout::A8R8G8B8:
      return "A8R8G8B8";
    case DdsLayout::X8R8G8B8:
      return "X8R8G8B8";
    case DdsLayout::R8G8B8:
      return "R8G8B8";
    case DdsLayout::R5G6B5:
      return "R5G6B5";
    case DdsLayout::A1R5G5B5:
      return "A1R5G5B5";
    case DdsLayout::A4R4G4B4:
      return "A4R4G4B4";
    case DdsLayout::L8:
      return "L8";
    case DdsLayout::A8L8:
      return "A8L8";
  }
  return "";
}

std::string dds_packed(const Image& img, DdsLayout layout) {
  const Masks m = masks_of(layout);
  std::string out =
      dds_header(uint32_t(img.width), uint32_t(img.height), m.flags, 0, uint32_t(m.bits), m.r, m.g, m.b, m.a);
  for (size_t i = 0; i < img.rgba.size(); i += 4) {
    const uint8_t* p = &img.rgba[i];
    uint32_t v = put(p[0], m.r) | put(p[1], m.g) | put(p[2], m.b) | put(p[3], m.a);
    // Low byte first, so R8G8B8 is stored as blue, green, red. Rows follow each other without
    // padding.
    for (int k = 0; k < m.bits / 8; ++k) out += char((v >> (8 * k)) & 0xff);
  }
  return out;
}

Image expected_packed(const Image& img, DdsLayout layout) {
  const Masks m = masks_of(layout);
  const bool lum = (m.flags & 0x20000) != 0;
  Image e = img;
  for (size_t i = 0; i < e.rgba.size(); i += 4) {
    uint8_t* p = &e.rgba[i];
    const uint8_t r = widen(p[0], bits_of(m.r));
    p[0] = r;
    // Green and blue have zero masks in grey layouts, so they copy the widened red instead of
    // calling widen with 0 bits.
    p[1] = lum ? r : widen(p[1], bits_of(m.g));
    p[2] = lum ? r : widen(p[2], bits_of(m.b));
    p[3] = m.a ? widen(p[3], bits_of(m.a)) : 255;
  }
  return e;
}

std::string tga(const Image& img, int channels, bool top_first, bool rle) {
  Bytes b;
  // Type 2 is true colour and 3 is grey; run-length coding adds 8, giving 10 and 11.
  const uint8_t type = uint8_t((channels == 1 ? 3 : 2) + (rle ? 8 : 0));
  b.u8(0).u8(0).u8(type).zeros(5).u16(0).u16(0).u16(uint16_t(img.width)).u16(uint16_t(img.height));
  b.u8(uint8_t(channels * 8)).u8(uint8_t((top_first ? 0x20 : 0) | (channels == 4 ? 8 : 0)));
  for (int row = 0; row < img.height; ++row) {
    // The image holds its top row first, so a bottom-first file walks the rows backwards.
    const int y = top_first ? row : img.height - 1 - row;
    for (int x = 0; x < img.width; ++x) {
      const uint8_t* p = &img.rgba[(size_t(y) * size_t(img.width) + size_t(x)) * 4];
      // Run-length files here use one raw packet a pixel: valid and simple.
      if (rle) b.u8(0);
      if (channels == 1) {
        b.u8(p[0]);
      } else {
        b.u8(p[2]).u8(p[1]).u8(p[0]);
        if (channels == 4) b.u8(p[3]);
      }
    }
  }
  return b.data;
}

std::string bmp24(const Image& img) {
  // Rows are padded to a multiple of 4 bytes: a width of 5 needs 15, so row is 16 and one zero
  // byte follows the pixels.
  const uint32_t row = (uint32_t(img.width) * 3 + 3) & ~3u;
  const uint32_t data = row * uint32_t(img.height);
  Bytes b;
  // Pixel data starts at 54, after the 14-byte file header and the 40-byte info header.
  b.raw("BM").u32(54 + data).u32(0).u32(54);
  b.u32(40).i32(img.width).i32(img.height).u16(1).u16(24).u32(0).u32(data).u32(2835).u32(2835).u32(0).u32(0);
  for (int y = img.height - 1; y >= 0; --y) {
    for (int x = 0; x < img.width; ++x) {
      const uint8_t* p = &img.rgba[(size_t(y) * size_t(img.width) + size_t(x)) * 4];
      b.u8(p[2]).u8(p[1]).u8(p[0]);
    }
    b.zeros(row - uint32_t(img.width) * 3);
  }
  return b.data;
}

std::string png(const Image& img) {
  std::string out;
  if (!stbi_write_png_to_func(append_to, &out, img.width, img.height, 4, img.rgba.data(), img.width * 4))
    throw std::runtime_error("stbi_write_png failed");
  return out;
}

std::string jpeg(const Image& img, int quality) {
  std::string out;
  // stb ignores the fourth channel here, so alpha does not reach the file.
  if (!stbi_write_jpg_to_func(append_to, &out, img.width, img.height, 4, img.rgba.data(), quality))
    throw std::runtime_error("stbi_write_jpg failed");
  return out;
}

namespace {

// Table-driven CRC-32 as PNG uses it, inverted at start and end. The table is built once, on the
// first call.
uint32_t crc32_of(const std::string& bytes) {
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void put_be32(std::string& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out += char((v >> s) & 0xFF);
}

// The length counts the body alone, while the checksum covers type and body. An empty body still
// makes a 12-byte chunk.
void png_chunk(std::string& out, const char* type, const std::string& body) {
  put_be32(out, uint32_t(body.size()));
  const std::string typed = std::string(type, 4) + body;
  out += typed;
  put_be32(out, crc32_of(typed));
}

// Deflate's bit order: fields least significant bit first, Huffman codes
// most significant bit first.
class BitWriter {
 public:
  void bits(uint32_t v, int n) {
    for (int i = 0; i < n; ++i) bit((v >> i) & 1);
  }
  void code(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) bit((v >> i) & 1);
  }
  // Pads the last partial byte with zero bits. It does not reset the writer, so it belongs after
  // the last bits or code call.
  std::string finish() {
    if (used_) out_ += char(cur_);
    return out_;
  }

 private:
  void bit(uint32_t b) {
    cur_ |= b << used_;
    if (++used_ == 8) {
      out_ += char(cur_);
      cur_ = 0;
      used_ = 0;
    }
  }
  std::string out_;
  uint32_t cur_ = 0;
  int used_ = 0;
};

}  // namespace

std::string png_bomb(uint32_t width, uint32_t height) {
  // Every row is its filter byte 0 and (width + 7) / 8 zero bytes.
  const uint64_t raw = uint64_t(height) * (1 + (uint64_t(width) + 7) / 8);
  BitWriter w;
  w.bits(1, 1);     // final block
  w.bits(1, 2);     // fixed Huffman codes
  w.code(0x30, 8);  // literal 0
  // A match copies bytes already produced, so the first zero had to be a literal. For 8000 by
  // 8000, raw is 8008000, leaving 31038 matches of 258 and 195 closing literals.
  uint64_t left = raw - 1;
  for (; left >= 258; left -= 258) {
    w.code(0xC5, 8);  // length 258 (symbol 285)
    w.code(0, 5);     // distance 1
  }
  for (; left > 0; --left) w.code(0x30, 8);
  w.code(0, 7);  // end of block
  std::string zlib = "\x78\x01" + w.finish();
  // Adler-32 of zeros: a stays 1, b gains 1 a byte.
  put_be32(zlib, uint32_t((raw % 65521) << 16 | 1));
  std::string ihdr;
  put_be32(ihdr, width);
  put_be32(ihdr, height);
  // The explicit length keeps the zero bytes, at which a plain C string would end.
  ihdr += std::string("\x01\x00\x00\x00\x00", 5);  // 1 bit, greyscale, deflate, no filter, no interlace
  std::string out = "\x89PNG\r\n\x1a\n";
  png_chunk(out, "IHDR", ihdr);
  png_chunk(out, "IDAT", zlib);
  png_chunk(out, "IEND", "");
  return out;
}

}  // namespace tessaro::testing
