/*
 * Converts text between GBK and UTF-8 through one compiled-in table, and reads and writes strings
 * stored behind a four-byte length. Decoding indexes the table directly, while encoding uses a
 * reverse table derived from it on first use. Reading a stored string decodes it and then trims
 * it; writing encodes without trimming.
 */
#include "formats/pw_str.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <memory>

#include "formats/byte_reader.h"

namespace tessaro {
namespace {

// Code points ordered by lead byte, then trail byte; 0 marks a pair with no character.
constexpr uint16_t kTable[] = {
#include "formats/gbk_table.inc"
};
constexpr size_t kTrailSpan = 0xFF - 0x40;  // trail bytes 0x40..0xFE
// 126 leads by 191 trails. The lookup in gbk_next has no bounds check of its own and depends on
// this size.
static_assert(sizeof(kTable) / sizeof(kTable[0]) == (0xFF - 0x81) * kTrailSpan);

// Reverse table, built on first use: code point (BMP) -> GBK pair, 0 = none.
const std::array<uint16_t, 0x10000>& reverse_table() {
  static const std::unique_ptr<std::array<uint16_t, 0x10000>> table = [] {
    auto t = std::make_unique<std::array<uint16_t, 0x10000>>();
    t->fill(0);
    for (size_t i = 0; i < sizeof(kTable) / sizeof(kTable[0]); ++i) {
      uint16_t cp = kTable[i];
      // When several pairs share a code point, the lowest pair is kept, so encoding is
      // deterministic.
      if (cp == 0 || (*t)[cp] != 0) continue;
      // Inverts the index formula of gbk_next: i = 191 gives lead 0x82, trail 0x40.
      uint16_t lead = uint16_t(0x81 + i / kTrailSpan);
      uint16_t trail = uint16_t(0x40 + i % kTrailSpan);
      (*t)[cp] = uint16_t((lead << 8) | trail);
    }
    return t;
  }();
  return *table;
}

}  // namespace

// Needs n of at least 1. A bad or cut-off pair consumes one byte only, so an ASCII byte after a
// stray lead is still decoded by the next call.
size_t gbk_next(const uint8_t* p, size_t n, uint32_t* cp) {
  uint8_t c = p[0];
  if (c < 0x80) {
    *cp = c;
    return 1;
  }
  if (c >= 0x81 && c <= 0xFE && n >= 2) {
    uint8_t t = p[1];
    if (t >= 0x40 && t <= 0xFE) {
      uint16_t v = kTable[(c - 0x81) * kTrailSpan + (t - 0x40)];
      if (v != 0) {
        *cp = v;
        return 2;
      }
    }
  }
  *cp = GBK_INVALID;
  return 1;
}

std::vector<uint32_t> gbk_code_points() {
  std::vector<uint32_t> out;
  out.reserve(0x80 + std::size(kTable));
  for (uint32_t c = 0; c < 0x80; ++c) out.push_back(c);
  for (uint16_t v : kTable)
    if (v != 0) out.push_back(v);
  // Sorting must come first, since unique drops only adjacent duplicates.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::string gbk_to_utf8(std::string_view gbk) {
  std::string out;
  out.reserve(gbk.size() + gbk.size() / 4);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(gbk.data());
  const size_t n = gbk.size();
  size_t i = 0;
  // Each pass starts on a character boundary. That matters because a trail byte can be below 0x80
  // and would otherwise pass for ASCII.
  while (i < n) {
    // ASCII runs (most of every engine text) are copied whole.
    size_t run = i;
    while (run < n && p[run] < 0x80) ++run;
    out.append(gbk.data() + i, run - i);
    i = run;
    if (i >= n) break;
    uint32_t cp;
    i += gbk_next(p + i, n - i, &cp);
    // Undecodable bytes are dropped without a replacement character.
    if (cp != GBK_INVALID) utf8_append(out, cp);
  }
  return out;
}

// Characters without a GBK pair are left out of the result; `lossless`, which may be null, is the
// only sign of it.
std::string utf8_to_gbk(std::string_view utf8, bool* lossless) {
  if (lossless) *lossless = true;
  const auto& rev = reverse_table();
  std::string out;
  out.reserve(utf8.size());
  for (uint32_t cp : utf8_to_codepoints(utf8)) {
    if (cp < 0x80) {
      out.push_back(char(cp));
    } else if (cp < 0x10000 && rev[cp] != 0) {
      out.push_back(char(rev[cp] >> 8));
      out.push_back(char(rev[cp] & 0xFF));
    } else if (lossless) {
      *lossless = false;
    }
  }
  return out;
}

bool is_unicode_space(uint32_t cp) {
  switch (cp) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x1F:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

namespace {
// Works on code points because a space such as U+3000 takes several bytes in UTF-8.
template <class Pred>
std::string trim_if(std::string_view utf8, Pred pred) {
  std::vector<uint32_t> cps = utf8_to_codepoints(utf8);
  size_t b = 0, e = cps.size();
  while (b < e && pred(cps[b])) ++b;
  while (e > b && pred(cps[e - 1])) --e;
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = b; i < e; ++i) utf8_append(out, cps[i]);
  return out;
}
}  // namespace

std::string trim_space(std::string_view utf8) { return trim_if(utf8, is_unicode_space); }

std::string trim_engine_text(std::string_view utf8) {
  // NULs go first so that spaces in front of the padding become outermost: "name \0\0" ends as
  // "name".
  std::string no_nul = trim_if(utf8, [](uint32_t cp) { return cp == 0; });
  return trim_space(no_nul);
}

std::string read_pw_str(ByteReader& r) {
  if (r.remaining() < 4) {
    r.seek(r.size());
    return {};
  }
  uint32_t len = r.u32("string length");
  // Both cases leave the reader just after the length field. The limit counts GBK bytes, not
  // characters.
  if (len == 0 || len > 2048) return {};
  if (len > r.remaining()) {
    // A string running past the end uses up the rest of the data, so later reads find nothing
    // left.
    r.seek(r.size());
    return {};
  }
  return trim_engine_text(gbk_to_utf8(r.bytes(len)));
}

std::string encode_pw_str(std::string_view utf8) {
  std::string gbk = utf8_to_gbk(utf8);
  std::string out(4, '\0');
  uint32_t n = uint32_t(gbk.size());
  // Lowest byte first: a length of 300 is stored as 2C 01 00 00.
  for (int i = 0; i < 4; ++i) out[i] = char((n >> (8 * i)) & 0xFF);
  return out + gbk;
}

}  // namespace tessaro
