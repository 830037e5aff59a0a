// DDS decoding: the header, the DXT block decoders and the uncompressed
// layouts.
//
// Sections:
//   pixels        packing of RGBA into one little-endian word
//   DXT blocks    colour palettes, alpha palettes, the three block loops
//   uncompressed  channel masks widened to 8 bits
//   header        DDS_HEADER, the DX10 extension and the format choice
#include <bit>
#include <cstring>
#include <string>

#include "formats/byte_reader.h"
#include "formats/error.h"
#include "formats/texture.h"

namespace tessaro {
namespace {

static_assert(std::endian::native == std::endian::little, "pixels are stored as little-endian words");

// ---- pixels ----------------------------------------------------------------
// An RGBA pixel as the 32-bit word whose bytes in memory are R, G, B, A.
inline uint32_t pack(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  return r | (g << 8) | (b << 16) | (a << 24);
}

inline uint16_t load_u16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t load_u32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// ---- DXT blocks ------------------------------------------------------------
// Exact quotients for the small sums the palettes divide (x <= 7 * 255):
// a multiply and a shift instead of the compiler's longer sequence.
inline uint32_t div3(uint32_t x) { return (x * 21846u) >> 16; }
inline uint32_t div5(uint32_t x) { return (x * 13108u) >> 16; }
inline uint32_t div7(uint32_t x) { return (x * 9363u) >> 16; }

// The four colours of a colour block, alpha 255 (entry 3 of DXT1's
// three-colour mode is transparent black). With `alpha_apart` (DXT3, DXT5)
// the alpha byte is left 0 for the alpha block to fill in and the
// four-colour mode is used whatever the order of the endpoints.
template <bool alpha_apart>
inline void colour_palette(const uint8_t* block, uint32_t pal[4]) {
  const uint32_t c0 = load_u16(block), c1 = load_u16(block + 2);
  uint32_t r0 = (c0 >> 8) & 0xf8, g0 = (c0 >> 3) & 0xfc, b0 = (c0 << 3) & 0xf8;
  uint32_t r1 = (c1 >> 8) & 0xf8, g1 = (c1 >> 3) & 0xfc, b1 = (c1 << 3) & 0xf8;
  r0 |= r0 >> 5, g0 |= g0 >> 6, b0 |= b0 >> 5;
  r1 |= r1 >> 5, g1 |= g1 >> 6, b1 |= b1 >> 5;
  const uint32_t a = alpha_apart ? 0 : 255;
  pal[0] = pack(r0, g0, b0, a);
  pal[1] = pack(r1, g1, b1, a);
  if (alpha_apart || c0 > c1) {
    pal[2] = pack(div3(2 * r0 + r1), div3(2 * g0 + g1), div3(2 * b0 + b1), a);
    pal[3] = pack(div3(r0 + 2 * r1), div3(g0 + 2 * g1), div3(b0 + 2 * b1), a);
  } else {
    pal[2] = pack((r0 + r1) / 2, (g0 + g1) / 2, (b0 + b1) / 2, a);
    pal[3] = 0;
  }
}

// The eight alphas of a DXT5 alpha block, already shifted into the alpha byte.
inline void alpha_palette(const uint8_t* block, uint32_t pal[8]) {
  const uint32_t a0 = block[0], a1 = block[1];
  pal[0] = a0 << 24;
  pal[1] = a1 << 24;
  if (a0 > a1) {
    pal[2] = div7(6 * a0 + a1) << 24;
    pal[3] = div7(5 * a0 + 2 * a1) << 24;
    pal[4] = div7(4 * a0 + 3 * a1) << 24;
    pal[5] = div7(3 * a0 + 4 * a1) << 24;
    pal[6] = div7(2 * a0 + 5 * a1) << 24;
    pal[7] = div7(a0 + 6 * a1) << 24;
  } else {
    pal[2] = div5(4 * a0 + a1) << 24;
    pal[3] = div5(3 * a0 + 2 * a1) << 24;
    pal[4] = div5(2 * a0 + 3 * a1) << 24;
    pal[5] = div5(a0 + 4 * a1) << 24;
    pal[6] = 0;
    pal[7] = 255u << 24;
  }
}

inline void store_row(uint8_t* dst, uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3) {
  std::memcpy(dst, &p0, 4);
  std::memcpy(dst + 4, &p1, 4);
  std::memcpy(dst + 8, &p2, 4);
  std::memcpy(dst + 12, &p3, 4);
}

// Decodes one block into four rows of four pixels, `stride` bytes apart.
template <int kind>
inline void decode_block(const uint8_t* block, uint8_t* dst, size_t stride) {
  uint32_t pal[4];
  if constexpr (kind == 1) {
    colour_palette<false>(block, pal);
    uint32_t idx = load_u32(block + 4);
    for (int y = 0; y < 4; ++y, dst += stride, idx >>= 8)
      store_row(dst, pal[idx & 3], pal[(idx >> 2) & 3], pal[(idx >> 4) & 3], pal[(idx >> 6) & 3]);
  } else if constexpr (kind == 3) {
    colour_palette<true>(block + 8, pal);
    uint32_t idx = load_u32(block + 12);
    for (int y = 0; y < 4; ++y, dst += stride, idx >>= 8) {
      // Four 4-bit alphas a row; n * 0x11 widens a nibble to a byte.
      const uint32_t a = load_u16(block + 2 * y);
      store_row(dst, pal[idx & 3] | ((a & 0xf) * 0x11000000u),
                pal[(idx >> 2) & 3] | (((a >> 4) & 0xf) * 0x11000000u),
                pal[(idx >> 4) & 3] | (((a >> 8) & 0xf) * 0x11000000u),
                pal[(idx >> 6) & 3] | ((a >> 12) * 0x11000000u));
    }
  } else {
    uint32_t apal[8];
    alpha_palette(block, apal);
    colour_palette<true>(block + 8, pal);
    uint64_t abits = 0;
    std::memcpy(&abits, block + 2, 6);  // 16 three-bit indices, little-endian
    uint32_t idx = load_u32(block + 12);
    for (int y = 0; y < 4; ++y, dst += stride, idx >>= 8, abits >>= 12)
      store_row(dst, pal[idx & 3] | apal[abits & 7], pal[(idx >> 2) & 3] | apal[(abits >> 3) & 7],
                pal[(idx >> 4) & 3] | apal[(abits >> 6) & 7], pal[(idx >> 6) & 3] | apal[(abits >> 9) & 7]);
  }
}

// Full blocks are written straight into the image; the blocks that
// overhang the right or bottom edge go through a scratch block.
template <int kind>
void decode_blocks(const uint8_t* src, int width, int height, uint8_t* out) {
  constexpr size_t kBlockBytes = kind == 1 ? 8 : 16;
  const size_t stride = size_t(width) * 4;
  const int bw = (width + 3) / 4, bh = (height + 3) / 4;
  const int full_w = width / 4;
  for (int by = 0; by < bh; ++by) {
    uint8_t* row0 = out + size_t(by) * 4 * stride;
    const int rows = height - by * 4 < 4 ? height - by * 4 : 4;
    int bx = 0;
    if (rows == 4) {
      for (; bx < full_w; ++bx, src += kBlockBytes) decode_block<kind>(src, row0 + size_t(bx) * 16, stride);
    }
    for (; bx < bw; ++bx, src += kBlockBytes) {
      uint8_t scratch[64];
      decode_block<kind>(src, scratch, 16);
      const int cols = width - bx * 4 < 4 ? width - bx * 4 : 4;
      for (int y = 0; y < rows; ++y)
        std::memcpy(row0 + size_t(y) * stride + size_t(bx) * 16, scratch + 16 * y, size_t(cols) * 4);
    }
  }
}

// ---- uncompressed ----------------------------------------------------------
// One channel of a packed pixel: its mask's position and a table that widens
// the channel's bits to 8 by repeating them (5 bits abcde -> abcdeabc).
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
  uint8_t fill = 0;  // value when the mask is empty
  uint8_t lut[256] = {};

  Channel(uint32_t m, uint8_t absent) : mask(m), fill(absent) {
    if (!m) return;
    shift = std::countr_zero(m);
    bits = int(std::bit_width(m >> shift));  // a mask with holes counts as its whole span
    if (bits > 8) return;
    for (uint32_t v = 0; v < (1u << bits); ++v) {
      uint32_t w = v << (8 - bits), r = w;
      for (int s = bits; s < 8; s += bits) r |= w >> s;
      lut[v] = uint8_t(r);
    }
  }
  uint8_t get(uint32_t px) const {
    if (!mask) return fill;
    uint32_t v = (px & mask) >> shift;
    return bits > 8 ? uint8_t(v >> (bits - 8)) : lut[v];
  }
};

struct PackedLayout {
  int bytes = 0;  // 1 to 4 a pixel
  uint32_t r = 0, g = 0, b = 0, a = 0;
  bool luminance = false;  // the red mask holds grey, copied to all three
};

void decode_packed(const uint8_t* src, int width, int height, const PackedLayout& lay, uint8_t* out) {
  const Channel r(lay.r, 0), g(lay.luminance ? lay.r : lay.g, 0), b(lay.luminance ? lay.r : lay.b, 0),
      a(lay.a, 255);
  const size_t n = size_t(width) * size_t(height);
  const int nb = lay.bytes;
  // The two layouts nearly every client holds get a direct loop.
  if (nb == 4 && lay.r == 0xff0000 && lay.g == 0xff00 && lay.b == 0xff && !lay.luminance &&
      (lay.a == 0 || lay.a == 0xff000000u)) {
    const bool has_a = lay.a == 0xff000000u;
    for (size_t i = 0; i < n; ++i, src += 4, out += 4) {
      out[0] = src[2], out[1] = src[1], out[2] = src[0], out[3] = has_a ? src[3] : 255;
    }
    return;
  }
  for (size_t i = 0; i < n; ++i, src += nb, out += 4) {
    uint32_t px = src[0];
    if (nb > 1) px |= uint32_t(src[1]) << 8;
    if (nb > 2) px |= uint32_t(src[2]) << 16;
    if (nb > 3) px |= uint32_t(src[3]) << 24;
    out[0] = r.get(px), out[1] = g.get(px), out[2] = b.get(px), out[3] = a.get(px);
  }
}

// ---- header ----------------------------------------------------------------
constexpr uint32_t DDPF_ALPHAPIXELS = 0x1;
constexpr uint32_t DDPF_ALPHA = 0x2;
constexpr uint32_t DDPF_FOURCC = 0x4;
constexpr uint32_t DDPF_RGB = 0x40;
constexpr uint32_t DDPF_LUMINANCE = 0x20000;
constexpr size_t DDS_DATA_OFFSET = 128;  // "DDS " and the 124-byte header
constexpr size_t DX10_HEADER_SIZE = 20;

constexpr uint32_t fourcc(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | (uint32_t(uint8_t(s[1])) << 8) | (uint32_t(uint8_t(s[2])) << 16) |
         (uint32_t(uint8_t(s[3])) << 24);
}

enum class Layout { Dxt1, Dxt3, Dxt5, Packed };

struct Format {
  Layout layout = Layout::Packed;
  PackedLayout packed;
  const char* name = "";
};

Format packed(const char* name, int bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a, bool lum = false) {
  Format f;
  f.name = name;
  f.packed = PackedLayout{bits / 8, r, g, b, a, lum};
  return f;
}

std::string fourcc_text(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) {
    char c = char((v >> (8 * i)) & 0xff);
    s += (c >= 0x20 && c < 0x7f) ? c : '?';
  }
  return "'" + s + "' (" + std::to_string(v) + ")";
}

// Numeric D3DFORMAT codes some writers put in the FourCC field.
bool d3d_format(uint32_t code, Format& f) {
  switch (code) {
    case 20:
      f = packed("R8G8B8", 24, 0xff0000, 0xff00, 0xff, 0);
      return true;
    case 21:
      f = packed("A8R8G8B8", 32, 0xff0000, 0xff00, 0xff, 0xff000000u);
      return true;
    case 22:
      f = packed("X8R8G8B8", 32, 0xff0000, 0xff00, 0xff, 0);
      return true;
    case 23:
      f = packed("R5G6B5", 16, 0xf800, 0x07e0, 0x001f, 0);
      return true;
    case 24:
      f = packed("X1R5G5B5", 16, 0x7c00, 0x03e0, 0x001f, 0);
      return true;
    case 25:
      f = packed("A1R5G5B5", 16, 0x7c00, 0x03e0, 0x001f, 0x8000);
      return true;
    case 26:
      f = packed("A4R4G4B4", 16, 0x0f00, 0x00f0, 0x000f, 0xf000);
      return true;
    case 28:
      f = packed("A8", 8, 0, 0, 0, 0xff);
      return true;
    case 32:
      f = packed("A8B8G8R8", 32, 0xff, 0xff00, 0xff0000, 0xff000000u);
      return true;
    case 33:
      f = packed("X8B8G8R8", 32, 0xff, 0xff00, 0xff0000, 0);
      return true;
    case 50:
      f = packed("L8", 8, 0xff, 0, 0, 0, true);
      return true;
    case 51:
      f = packed("A8L8", 16, 0xff, 0, 0, 0xff00, true);
      return true;
    default:
      return false;
  }
}

// DXGI formats of the DX10 header extension that hold the same layouts.
bool dxgi_format(uint32_t code, Format& f) {
  switch (code) {
    case 71:
    case 72:
      f.layout = Layout::Dxt1, f.name = "BC1";
      return true;
    case 74:
    case 75:
      f.layout = Layout::Dxt3, f.name = "BC2";
      return true;
    case 77:
    case 78:
      f.layout = Layout::Dxt5, f.name = "BC3";
      return true;
    case 28:
    case 29:
      f = packed("R8G8B8A8", 32, 0xff, 0xff00, 0xff0000, 0xff000000u);
      return true;
    case 87:
    case 91:
      f = packed("B8G8R8A8", 32, 0xff0000, 0xff00, 0xff, 0xff000000u);
      return true;
    case 88:
    case 93:
      f = packed("B8G8R8X8", 32, 0xff0000, 0xff00, 0xff, 0);
      return true;
    case 85:
      f = packed("B5G6R5", 16, 0xf800, 0x07e0, 0x001f, 0);
      return true;
    case 86:
      f = packed("B5G5R5A1", 16, 0x7c00, 0x03e0, 0x001f, 0x8000);
      return true;
    case 115:
      f = packed("B4G4R4A4", 16, 0x0f00, 0x00f0, 0x000f, 0xf000);
      return true;
    case 61:
      f = packed("R8", 8, 0xff, 0, 0, 0, true);
      return true;
    case 65:
      f = packed("A8", 8, 0, 0, 0, 0xff);
      return true;
    default:
      return false;
  }
}

}  // namespace

void decode_dxt1(const uint8_t* blocks, int width, int height, uint8_t* out) {
  decode_blocks<1>(blocks, width, height, out);
}
void decode_dxt3(const uint8_t* blocks, int width, int height, uint8_t* out) {
  decode_blocks<3>(blocks, width, height, out);
}
void decode_dxt5(const uint8_t* blocks, int width, int height, uint8_t* out) {
  decode_blocks<5>(blocks, width, height, out);
}

namespace {

// What the header says: the size, the pixel layout and where the pixels
// begin. Checks everything but the length of the pixel data, so a prefix of
// the file is enough.
struct DdsInfo {
  uint32_t width = 0, height = 0;
  Format format;
  size_t data_offset = 0;
};

DdsInfo parse_dds_header(std::string_view bytes) {
  ByteReader r(bytes, "DDS");
  if (bytes.size() < 4 || bytes.substr(0, 4) != "DDS ") r.fail("DDS: not a DDS file (no \"DDS \" signature)");
  if (bytes.size() < DDS_DATA_OFFSET)
    r.fail("DDS: truncated header (" + std::to_string(bytes.size()) + " bytes, 128 needed)");
  const uint8_t* h = r.data();
  const uint32_t height = ByteReader::load_u32(h + 12), width = ByteReader::load_u32(h + 16);
  const uint32_t pf_flags = ByteReader::load_u32(h + 80), code = ByteReader::load_u32(h + 84);
  const uint32_t bit_count = ByteReader::load_u32(h + 88);
  const uint32_t rmask = ByteReader::load_u32(h + 92), gmask = ByteReader::load_u32(h + 96);
  const uint32_t bmask = ByteReader::load_u32(h + 100), amask = ByteReader::load_u32(h + 104);
  if (width == 0 || height == 0 || width > uint32_t(MAX_TEXTURE_DIM) || height > uint32_t(MAX_TEXTURE_DIM))
    r.fail("DDS: bad dimensions " + std::to_string(width) + "x" + std::to_string(height));

  size_t data_offset = DDS_DATA_OFFSET;
  Format f;
  // Some writers leave DDPF_FOURCC unset; a FourCC with no other layout flag still counts.
  const bool by_code =
      (pf_flags & DDPF_FOURCC) || (code != 0 && !(pf_flags & (DDPF_RGB | DDPF_LUMINANCE | DDPF_ALPHA)));
  if (by_code) {
    if (code == fourcc("DXT1")) {
      f.layout = Layout::Dxt1, f.name = "DXT1";
    } else if (code == fourcc("DXT2") || code == fourcc("DXT3")) {
      f.layout = Layout::Dxt3, f.name = "DXT3";
    } else if (code == fourcc("DXT4") || code == fourcc("DXT5")) {
      f.layout = Layout::Dxt5, f.name = "DXT5";
    } else if (code == fourcc("DX10")) {
      if (bytes.size() < DDS_DATA_OFFSET + DX10_HEADER_SIZE) r.fail("DDS: truncated DX10 header");
      const uint32_t dxgi = ByteReader::load_u32(h + DDS_DATA_OFFSET);
      if (!dxgi_format(dxgi, f)) r.fail("DDS: unsupported DXGI format " + std::to_string(dxgi));
      data_offset += DX10_HEADER_SIZE;
    } else if (!d3d_format(code, f)) {
      r.fail("DDS: unsupported FourCC " + fourcc_text(code));
    }
  } else if (pf_flags & (DDPF_RGB | DDPF_LUMINANCE | DDPF_ALPHA)) {
    if (bit_count != 8 && bit_count != 16 && bit_count != 24 && bit_count != 32)
      r.fail("DDS: unsupported bit count " + std::to_string(bit_count));
    const bool has_alpha = (pf_flags & (DDPF_ALPHAPIXELS | DDPF_ALPHA)) != 0;
    const bool lum = (pf_flags & DDPF_LUMINANCE) != 0;
    const uint32_t limit = bit_count == 32 ? 0xffffffffu : (1u << bit_count) - 1;
    if ((rmask | gmask | bmask | (has_alpha ? amask : 0)) & ~limit)
      r.fail("DDS: channel masks do not fit " + std::to_string(bit_count) + "-bit pixels");
    if (pf_flags & DDPF_ALPHA)
      f = packed("alpha", int(bit_count), 0, 0, 0, amask);
    else
      f = packed(lum ? "luminance" : "RGB", int(bit_count), rmask, lum ? 0 : gmask, lum ? 0 : bmask,
                 has_alpha ? amask : 0, lum);
  } else {
    r.fail("DDS: unsupported pixel format (flags " + std::to_string(pf_flags) + ")");
  }
  DdsInfo info;
  info.width = width;
  info.height = height;
  info.format = f;
  info.data_offset = data_offset;
  return info;
}

}  // namespace

TextureHeader dds_header(std::string_view bytes) {
  const DdsInfo d = parse_dds_header(bytes);
  return {TextureKind::Dds, int(d.width), int(d.height)};
}

Image decode_dds(std::string_view bytes, const TextureLimits& limits) {
  const DdsInfo d = parse_dds_header(bytes);
  ByteReader r(bytes, "DDS");
  const Format& f = d.format;
  const uint32_t width = d.width, height = d.height;
  const size_t data_offset = d.data_offset;

  const uint64_t w = width, hgt = height;
  uint64_t need = 0;
  if (f.layout == Layout::Packed)
    need = w * hgt * uint64_t(f.packed.bytes);
  else
    need = ((w + 3) / 4) * ((hgt + 3) / 4) * (f.layout == Layout::Dxt1 ? 8 : 16);
  const uint64_t have = bytes.size() - data_offset;
  if (need > have)
    r.fail("DDS: truncated " + std::to_string(width) + "x" + std::to_string(height) + " " + f.name +
           " image: " + std::to_string(need) + " bytes of pixel data needed, " + std::to_string(have) +
           " present");
  check_texture_limits({TextureKind::Dds, int(width), int(height)}, limits);

  Image img;
  img.width = int(width);
  img.height = int(height);
  img.rgba = PixelBuffer::uninitialised(size_t(w * hgt * 4));  // the decoders write every byte
  const uint8_t* src = r.data() + data_offset;
  switch (f.layout) {
    case Layout::Dxt1:
      decode_dxt1(src, img.width, img.height, img.rgba.data());
      break;
    case Layout::Dxt3:
      decode_dxt3(src, img.width, img.height, img.rgba.data());
      break;
    case Layout::Dxt5:
      decode_dxt5(src, img.width, img.height, img.rgba.data());
      break;
    case Layout::Packed:
      decode_packed(src, img.width, img.height, f.packed, img.rgba.data());
      break;
  }
  return img;
}

}  // namespace tessaro
