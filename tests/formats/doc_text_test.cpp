/*
 * Checks integer parsing against a table, then runs the faster trimming and decoding routines
 * beside slower ones on random GBK text and demands equal results.
 */
#include "formats/doc_text.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "formats/pw_str.h"

namespace tessaro {
namespace {

TEST(DocText, IntegersFollowTheWholeNumberGrammar) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  struct Case {
    const char* text;
    int base;
    std::optional<int64_t> want;
  };
  // An empty optional means the text is refused. A number outside 64 bits is clamped instead:
  // 9223372036854775808 gives kMax.
  const Case cases[] = {
      {" 3 ", 10, 3},
      {"+3", 10, 3},
      {"-0", 10, 0},
      {"01", 10, 1},
      {"1_000", 10, 1000},
      {"1__0", 10, {}},
      {"_1", 10, {}},
      {"1_", 10, {}},
      {"3.0", 10, {}},
      {"", 10, {}},
      {"-", 10, {}},
      {"0x10", 10, {}},
      {"\xe3\x80\x80"
       "7\r",
       10, 7},  // ideographic space and CR around it
      {"9223372036854775807", 10, kMax},
      {"9223372036854775808", 10, kMax},
      {"-9223372036854775808", 10, kMin},
      {"-99999999999999999999", 10, kMin},
      {"ff", 16, 255},
      {"-0XfF", 16, -255},
      {"0x_f", 16, 15},
      {"0x", 16, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_integer(c.text, c.base), c.want) << c.text;
}

TEST(DocText, FastPathsAgreeWithTheGeneralHelpers) {
  std::mt19937 rng(7);
  // Pairs such as 0xA1 0xA1 (the ideographic space) and 0x81 0x40 are valid, while 0x80 and 0xFF
  // cannot start one. The three entries for 0xA1 make wide spaces more frequent.
  const char alphabet[] = {' ',    '\t',   '\r',   'a',    ':',    '1',    '\x81',
                           '\x40', '\xa1', '\xa1', '\xb0', '\xa1', '\x80', '\xff'};
  for (int round = 0; round < 3000; ++round) {
    std::string gbk;
    size_t n = rng() % 12;
    for (size_t i = 0; i < n; ++i) gbk.push_back(alphabet[rng() % sizeof alphabet]);
    std::string utf8 = gbk_to_utf8(gbk);
    std::string one_by_one;  // the decoder's result, one character at a time
    for (size_t i = 0; i < gbk.size();) {
      uint32_t cp;
      // Steps by the bytes gbk_next used. Passing the number of bytes left keeps a lead byte at
      // the end from being paired with memory past it.
      i += gbk_next(reinterpret_cast<const uint8_t*>(gbk.data()) + i, gbk.size() - i, &cp);
      if (cp != GBK_INVALID) utf8_append(one_by_one, cp);
    }
    ASSERT_EQ(utf8, one_by_one);
    ASSERT_EQ(std::string(trim_utf8(utf8)), trim_space(utf8));
    // On text without undecodable bytes, trimming the bytes equals trimming
    // the characters.
    if (utf8_to_gbk(utf8) == gbk) {
      ASSERT_EQ(gbk_to_utf8(trim_gbk(gbk)), trim_space(utf8)) << round;
    }
  }
}

}  // namespace
}  // namespace tessaro
