// DDS decoding: the header, the DXT block decoders and the uncompressed
// layouts.
//
// Sections:
//   pixels        packing of RGBA into one little-endian word
//   DXT blocks    colour palettes, alpha palettes, the three block loops
//   DXT5 SSE2     the DXT5 block computed sixteen pixels at a time
//   uncompressed  channel masks widened to 8 bits
//   header        DDS_HEADER, the DX10 extension and the format choice
#include <bit>
#include <cstring>
#include <string>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define TESSARO_DXT5_SSE2 1
#endif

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

// ---- DXT5 SSE2 ----------------------------------------------------------------
// The same pixels as decode_block<5>, with no palette in memory: each
// pixel's alpha is computed from its 3-bit index as ((D - w) * a0 + w * a1) / D
// (D = 7 with eight alphas, 5 with six; w = 0 for index 0, D for index 1,
// index - 1 otherwise; indices 6 and 7 of the six-alpha mode are 0 and 255),
// and each colour is chosen from the four-entry palette with bit masks.
#if TESSARO_DXT5_SSE2
// Constants of the two alpha modes, each broadcast over eight 16-bit lanes:
// w of index 1 (= D), the reciprocal for which x / D == (x * recip) >> 16
// for every x <= 7 * 255, the index that reads 0 and the one that reads 255
// (8: none).
struct Lanes {
  alignas(16) int16_t v[8];
};
constexpr Lanes x8(int16_t v) { return {{v, v, v, v, v, v, v, v}}; }
inline __m128i load(const Lanes& l) { return _mm_load_si128(reinterpret_cast<const __m128i*>(l.v)); }

struct AlphaMode {
  Lanes n, recip, k6, k7;
  int d;
};
constexpr AlphaMode ALPHA_MODES[2] = {
    {x8(7), x8(9363), x8(8), x8(8), 7},
    {x8(5), x8(13108), x8(6), x8(7), 5},
};

// Eight alphas from eight 3-bit indices (one a 16-bit lane), each alpha
// in the top byte of its lane, the low byte 0.
inline __m128i alpha_lanes(__m128i i, const AlphaMode& m, __m128i a0d, __m128i diff) {
  const __m128i one = _mm_set1_epi16(1);
  const __m128i w = _mm_add_epi16(_mm_subs_epu16(i, one), _mm_and_si128(_mm_cmpeq_epi16(i, one), load(m.n)));
  __m128i a = _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(w, diff), a0d), load(m.recip));
  // Index 7 of the six-alpha mode: all ones, whose top byte is 255.
  a = _mm_andnot_si128(_mm_cmpeq_epi16(i, load(m.k6)), _mm_or_si128(a, _mm_cmpeq_epi16(i, load(m.k7))));
  return _mm_slli_epi16(a, 8);
}

// One row of four colours: m1 and m0 are the pixels' index bits as masks.
inline __m128i select_colour(__m128i m1, __m128i m0, __m128i c0, __m128i x01, __m128i c2, __m128i x23) {
  const __m128i lo = _mm_xor_si128(c0, _mm_and_si128(m0, x01));
  const __m128i hi = _mm_xor_si128(c2, _mm_and_si128(m0, x23));
  return _mm_xor_si128(lo, _mm_and_si128(m1, _mm_xor_si128(lo, hi)));
}

inline void decode_dxt5_block_sse2(const uint8_t* block, uint8_t* dst, size_t stride) {
  // Alpha indices: pixel k's three bits start at bit 3k of the 48 bits at
  // byte 2. Lanes get the 16-bit window that holds their index (bits 0-15
  // for pixels 0-4, 8-23 for 5-7, 24-39 for 8-12, 32-47 for 13-15); a
  // multiply by a power of two moves the index to the top three bits.
  const __m128i raw = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(block));
  const __m128i words = _mm_unpacklo_epi16(raw, _mm_srli_si128(raw, 1));
  __m128i lo = _mm_shuffle_epi32(words, 0x44);
  lo = _mm_shufflehi_epi16(_mm_shufflelo_epi16(lo, 0xaa), 0xfe);
  __m128i hi = _mm_shuffle_epi32(words, 0xee);
  hi = _mm_shufflehi_epi16(_mm_shufflelo_epi16(hi, 0x55), 0xa9);
  const __m128i to_top = _mm_setr_epi16(8192, 1024, 128, 16, 2, 64, 8, 1);
  lo = _mm_srli_epi16(_mm_mullo_epi16(lo, to_top), 13);
  hi = _mm_srli_epi16(_mm_mullo_epi16(hi, to_top), 13);

  const int a0 = block[0], a1 = block[1];
  const AlphaMode& m = ALPHA_MODES[a0 <= a1];
  const __m128i a0d = _mm_set1_epi16(int16_t(a0 * m.d)), diff = _mm_set1_epi16(int16_t(a1 - a0));
  const __m128i alo = alpha_lanes(lo, m, a0d, diff), ahi = alpha_lanes(hi, m, a0d, diff);
  const __m128i zero = _mm_setzero_si128();

  // Colour palette: both endpoints widened in 16-bit lanes (R, G, B, 0),
  // the channels moved to the top of their lane and widened 5 or 6 bits to
  // 8 by one multiply-high; then (2 e0 + e1) / 3 and (e0 + 2 e1) / 3.
  const uint32_t ends = load_u32(block + 8);
  __m128i e = _mm_cvtsi32_si128(int(ends));
  e = _mm_unpacklo_epi16(e, e);
  e = _mm_unpacklo_epi32(e, e);  // c0 x4, c1 x4
  const __m128i masks =
      _mm_setr_epi16(int16_t(0xf800), 0x07e0, 0x001f, 0, int16_t(0xf800), 0x07e0, 0x001f, 0);
  const __m128i align = _mm_setr_epi16(1, 32, 2048, 0, 1, 32, 2048, 0);
  const __m128i widen = _mm_setr_epi16(264, 260, 264, 0, 264, 260, 264, 0);
  e = _mm_mulhi_epu16(_mm_mullo_epi16(_mm_and_si128(e, masks), align), widen);
  const __m128i sums = _mm_add_epi16(_mm_add_epi16(e, e), _mm_shuffle_epi32(e, 0x4e));
  const __m128i pal = _mm_packus_epi16(e, _mm_mulhi_epu16(sums, _mm_set1_epi16(21846)));
  const __m128i c0 = _mm_shuffle_epi32(pal, 0x00), c2 = _mm_shuffle_epi32(pal, 0xaa);
  const __m128i x01 = _mm_xor_si128(c0, _mm_shuffle_epi32(pal, 0x55));
  const __m128i x23 = _mm_xor_si128(c2, _mm_shuffle_epi32(pal, 0xff));

  // Colour indices: row r's byte in every 16-bit lane; pixel j's two bits
  // moved to bits 14 and 15 of both its lanes, then spread into masks.
  __m128i rows = _mm_cvtsi32_si128(int(load_u32(block + 12)));
  rows = _mm_unpacklo_epi8(rows, rows);
  rows = _mm_unpacklo_epi16(rows, rows);
  const __m128i to_bits = _mm_setr_epi16(16384, 16384, 4096, 4096, 1024, 1024, 256, 256);
  const __m128i alpha_rows[4] = {_mm_unpacklo_epi16(zero, alo), _mm_unpackhi_epi16(zero, alo),
                                 _mm_unpacklo_epi16(zero, ahi), _mm_unpackhi_epi16(zero, ahi)};
  auto row = [&](__m128i r, __m128i a, uint8_t* out) {
    const __m128i t = _mm_mullo_epi16(r, to_bits);
    const __m128i m1 = _mm_srai_epi16(t, 15), m0 = _mm_srai_epi16(_mm_add_epi16(t, t), 15);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_or_si128(select_colour(m1, m0, c0, x01, c2, x23), a));
  };
  row(_mm_shuffle_epi32(rows, 0x00), alpha_rows[0], dst);
  row(_mm_shuffle_epi32(rows, 0x55), alpha_rows[1], dst + stride);
  row(_mm_shuffle_epi32(rows, 0xaa), alpha_rows[2], dst + 2 * stride);
  row(_mm_shuffle_epi32(rows, 0xff), alpha_rows[3], dst + 3 * stride);
}
#endif

// Full blocks are written straight into the image; the blocks that
// overhang the right or bottom edge go through a scratch block.
template <int kind, bool vector = false>
void decode_blocks(const uint8_t* src, int width, int height, uint8_t* out) {
  constexpr size_t kBlockBytes = kind == 1 ? 8 : 16;
  const size_t stride = size_t(width) * 4;
  const int bw = (width + 3) / 4, bh = (height + 3) / 4;
  const int full_w = width / 4;
  auto block = [](const uint8_t* b, uint8_t* dst, size_t step) {
#if TESSARO_DXT5_SSE2
    if constexpr (kind == 5 && vector) return decode_dxt5_block_sse2(b, dst, step);
#endif
    decode_block<kind>(b, dst, step);
  };
  for (int by = 0; by < bh; ++by) {
    uint8_t* row0 = out + size_t(by) * 4 * stride;
    const int rows = height - by * 4 < 4 ? height - by * 4 : 4;
    int bx = 0;
    if (rows == 4) {
      for (; bx < full_w; ++bx, src += kBlockBytes) block(src, row0 + size_t(bx) * 16, stride);
    }
    for (; bx < bw; ++bx, src += kBlockBytes) {
      uint8_t scratch[64];
      block(src, scratch, 16);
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
  decode_blocks<5, true>(blocks, width, height, out);
}
void decode_dxt5_portable(const uint8_t* blocks, int width, int height, uint8_t* out) {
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
