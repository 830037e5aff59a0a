/*
 * Cleans up and reads pieces of text: trims white space in UTF-8 or GBK, splits on it, parses
 * numbers, cuts "key: value" lines and packs many lines into one buffer. The trimmers and
 * splitters return views into the caller's text, so that text must outlive the results. Both
 * number parsers trim first, check the whole grammar with a shared digit scanner, and convert only
 * after that, so trailing junk gives no value at all.
 */
#include "formats/doc_text.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "formats/pw_str.h"

namespace tessaro {
namespace {

bool is_digit(char c, int base) {
  if (c >= '0' && c <= '9') return true;
  if (base != 16) return false;
  return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The character must already have passed is_digit; anything else yields a meaningless number.
int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Reads digits with single underscores between them starting at s[i];
// appends the digits to `out` and advances i. False when there is no digit
// or an underscore is not between two digits.
bool digit_part(std::string_view s, size_t& i, int base, std::string* out) {
  if (i >= s.size() || !is_digit(s[i], base)) return false;
  while (i < s.size()) {
    if (is_digit(s[i], base)) {
      if (out) out->push_back(s[i]);
      ++i;
    } else if (s[i] == '_' && i + 1 < s.size() && is_digit(s[i + 1], base)) {
      ++i;
    } else {
      // A doubled or trailing underscore ends the scan here with i still on it. For "1__2" the
      // result is true with i at 1, and the parsers reject the text because i has not reached its
      // end.
      break;
    }
  }
  return true;
}

bool iequal_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Decodes the code point at s[i] of valid UTF-8 and its length.
uint32_t utf8_at(std::string_view s, size_t i, size_t* len) {
  auto b = [&](size_t k) { return uint32_t(uint8_t(s[i + k])); };
  uint32_t c = b(0);
  if (c < 0x80 || i + 1 >= s.size()) {
    *len = 1;
    return c;
  }
  if ((c & 0xE0) == 0xC0) {
    *len = 2;
    return ((c & 0x1F) << 6) | (b(1) & 0x3F);
  }
  if ((c & 0xF0) == 0xE0 && i + 2 < s.size()) {
    *len = 3;
    return ((c & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
  }
  if ((c & 0xF8) == 0xF0 && i + 3 < s.size()) {
    *len = 4;
    return ((c & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
  *len = 1;
  // Malformed or cut sequences count as one byte, so callers that step by the length still move
  // forward.
  return 0xFFFD;
}

// Besides tab to carriage return and the space, the separators 0x1C to 0x1F count as white space.
bool ascii_space(unsigned char c) { return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20); }

}  // namespace

std::string_view trim_utf8(std::string_view s) {
  size_t b = 0;
  while (b < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[b]);
    if (c < 0x80) {
      if (!ascii_space(c)) break;
      ++b;
      continue;
    }
    size_t len;
    uint32_t cp = utf8_at(s, b, &len);
    if (!is_unicode_space(cp)) break;
    b += len;
  }
  size_t e = s.size();
  while (e > b) {
    unsigned char c = static_cast<unsigned char>(s[e - 1]);
    if (c < 0x80) {
      if (!ascii_space(c)) break;
      --e;
      continue;
    }
    // Steps back over at most three continuation bytes to find where the last character starts.
    size_t start = e - 1;
    while (start > b && (uint8_t(s[start]) & 0xC0) == 0x80 && e - start < 4) --start;
    size_t len;
    uint32_t cp = utf8_at(s, start, &len);
    // The decoded character must end exactly at e; otherwise the tail is malformed and is kept as
    // content.
    if (start + len != e || !is_unicode_space(cp)) break;
    e = start;
  }
  return s.substr(b, e - b);
}

// Runs of white space yield no empty pieces: "  a b " gives "a" and "b", and blank text gives an
// empty vector.
std::vector<std::string_view> split_space(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0, start = 0;
  bool in_piece = false;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len = 1;
    bool space = c < 0x80 ? ascii_space(c) : is_unicode_space(utf8_at(s, i, &len));
    if (space && in_piece) {
      out.push_back(s.substr(start, i - start));
      in_piece = false;
    } else if (!space && !in_piece) {
      start = i;
      in_piece = true;
    }
    i += len;
  }
  // A piece that runs to the end has no white space after it to close it in the loop.
  if (in_piece) out.push_back(s.substr(start));
  return out;
}

std::string_view trim_gbk(std::string_view s) {
  // Bytes below 0x40 are never part of a two-byte character, so ASCII white
  // space at either end is trimmed on the bytes; only a non-ASCII byte at an
  // end needs the characters decoded.
  const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data());
  size_t b = 0, e = s.size();
  while (b < e) {
    if (p[b] < 0x80) {
      if (!ascii_space(p[b])) break;
      ++b;
      continue;
    }
    uint32_t cp;
    size_t len = gbk_next(p + b, e - b, &cp);
    if (cp == GBK_INVALID || !is_unicode_space(cp)) break;
    b += len;
  }
  while (e > b && p[e - 1] < 0x80 && ascii_space(p[e - 1])) --e;
  // A last byte of 0x40 or more may be the second half of a character, but it is no white space
  // either way, so the end is already right.
  if (e == b || p[e - 1] < 0x80) return s.substr(b, e - b);
  // A non-ASCII last byte: find the character boundaries from the front.
  size_t i = b, last_end = b;
  while (i < e) {
    uint32_t cp;
    size_t len = gbk_next(p + i, e - i, &cp);
    // Only characters that are not white space, or are invalid, move last_end, so a trailing run
    // of spaces stays outside the result.
    if (cp == GBK_INVALID || !is_unicode_space(cp)) last_end = i + len;
    i += len;
  }
  return s.substr(b, last_end - b);
}

std::optional<double> parse_decimal(std::string_view text) {
  std::string_view s = trim_utf8(text);
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  std::string_view rest = s.substr(i);
  if (iequal_ascii(rest, "inf") || iequal_ascii(rest, "infinity")) {
    double inf = std::numeric_limits<double>::infinity();
    return neg ? -inf : inf;
  }
  if (iequal_ascii(rest, "nan")) return std::numeric_limits<double>::quiet_NaN();
  // The sign is left out because from_chars rejects a leading '+'; it is applied to the result at
  // the end.
  const size_t num_start = i;
  bool int_digits = digit_part(s, i, 10, nullptr);
  bool frac_digits = false;
  if (i < s.size() && s[i] == '.') {
    ++i;
    frac_digits = digit_part(s, i, 10, nullptr);
  }
  // One side of the point is enough: "5." and ".5" pass, "." does not.
  if (!int_digits && !frac_digits) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (!digit_part(s, i, 10, nullptr)) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  std::string_view digits = s.substr(num_start);
  // Declared outside the branch because the view in digits points into it until the conversion is
  // done.
  std::string without_underscores;
  if (digits.find('_') != std::string_view::npos) {
    for (char c : digits)
      if (c != '_') without_underscores.push_back(c);
    digits = without_underscores;
  }
  std::string_view clean = digits;
  double v = 0.0;
  auto res = std::from_chars(clean.data(), clean.data() + clean.size(), v, std::chars_format::general);
  // from_chars reports the same error for too large and too small and leaves v untouched, so the
  // result is chosen here.
  if (res.ec == std::errc::result_out_of_range) {
    // Decide overflow against underflow by the decimal exponent of the first
    // significant digit.
    long exp10 = 0;
    size_t epos = clean.find_first_of("eE");
    std::string_view mant = clean.substr(0, epos);
    if (epos != std::string_view::npos) {
      std::string_view es = clean.substr(epos + 1);
      bool eneg = !es.empty() && es[0] == '-';
      if (!es.empty() && (es[0] == '-' || es[0] == '+')) es.remove_prefix(1);
      for (char c : es) {
        exp10 = exp10 * 10 + (c - '0');
        // Stopping here keeps exp10 near 1e9 at most, which fits even a 32-bit long.
        if (exp10 > 100000000) break;
      }
      if (eneg) exp10 = -exp10;
    }
    size_t dot = mant.find('.');
    size_t first_sig = mant.find_first_of("123456789");
    long pos = 0;
    if (first_sig != std::string_view::npos) {
      size_t int_len = dot == std::string_view::npos ? mant.size() : dot;
      // Places the first significant digit relative to the point: 3 for "123.4", -2 for "0.001".
      pos = first_sig < int_len ? long(int_len - first_sig) : -long(first_sig - int_len - 1);
    }
    // "1e400" gives 400 + 1 and becomes infinity; "1e-400" gives -400 + 1 and becomes zero.
    v = (exp10 + pos > 0) ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (res.ec != std::errc() || res.ptr != clean.data() + clean.size()) {
    return std::nullopt;
  }
  return neg ? -v : v;
}

// Values out of range clamp to the nearest limit instead of failing. The base should be 10 or 16,
// since is_digit accepts 8 and 9 whatever the base.
std::optional<int64_t> parse_integer(std::string_view text, int base) {
  std::string_view s = trim_utf8(text);
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  if (base == 16 && i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    i += 2;
    // Allows one underscore right after the prefix, as in "0x_ff".
    if (i < s.size() && s[i] == '_') ++i;
  }
  size_t start = i;
  if (!digit_part(s, i, base, nullptr) || i != s.size()) return std::nullopt;
  // Accumulate as a negative number so that INT64_MIN is exact.
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  int64_t acc = 0;
  bool overflow = false;
  for (size_t k = start; k < s.size(); ++k) {
    if (s[k] == '_') continue;
    int d = digit_value(s[k]);
    if (overflow) continue;
    // Tests before multiplying, as signed overflow is undefined. Division truncates toward zero,
    // which rounds this negative bound up: in base 10 with acc at -922337203685477580, a digit 8
    // still fits and gives kMin, while 9 overflows.
    if (acc < (kMin + d) / base) {
      overflow = true;
      continue;
    }
    acc = acc * base - d;
  }
  if (overflow) return neg ? kMin : kMax;
  // Positive 2^63 accumulates to exactly kMin, whose negation does not fit, so it clamps too.
  if (!neg) return acc == kMin ? kMax : -acc;
  return acc;
}

int64_t saturate_to_i64(double v) {
  if (std::isnan(v)) return 0;
  // 2^63 is exact as a double while the largest int64_t is not, hence >= here. -2^63 itself
  // converts, so the lower test is strict.
  if (v >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (v < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return int64_t(v);
}

// ---- lines -------------------------------------------------------------------
LineKV split_line(std::string_view line, TextEncoding encoding) {
  LineKV kv;
  // The first colon splits, so "a: b:c" has the value "b:c". A colon is below 0x40, so this byte
  // search cannot hit half of a GBK character.
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return kv;
  auto trim = encoding == TextEncoding::gbk ? trim_gbk : trim_utf8;
  kv.has_colon = true;
  kv.key = trim(line.substr(0, colon));
  kv.value = trim(line.substr(colon + 1));
  return kv;
}

TextLines::TextLines(std::initializer_list<std::string_view> lines) {
  for (std::string_view l : lines) push_back(l);
}

void TextLines::push_back(std::string_view line) {
  // End offsets are 32-bit. Checking before the append leaves the object unchanged when this
  // throws.
  if (text_.size() + line.size() > UINT32_MAX) throw std::length_error("TextLines: over 4 GiB of text");
  text_.append(line);
  // No separator is stored: "ab", "" and "c" become the text "abc" with ends 2, 2 and 3.
  ends_.push_back(uint32_t(text_.size()));
}

// The byte count is the total for all lines, not the length of one.
void TextLines::reserve(size_t lines, size_t bytes) {
  ends_.reserve(lines);
  text_.reserve(bytes);
}

// The strings are copies, independent of the shared buffer.
std::vector<std::string> TextLines::to_strings() const {
  std::vector<std::string> out;
  out.reserve(size());
  for (std::string_view l : *this) out.emplace_back(l);
  return out;
}

}  // namespace tessaro
