// GBK decoding pinned to golden hashes, so every platform and compiler
// decodes every byte sequence exactly as the committed table does today. A
// changed hash means the table or the decoder changed (or a platform
// difference crept in, such as char signedness or a locale converter).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "formats/pw_str.h"

namespace tessaro {
namespace {

struct Fnv64 {
  uint64_t h = 0xcbf29ce484222325ull;
  void byte(uint8_t b) {
    h ^= b;
    h *= 0x100000001b3ull;
  }
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) byte(uint8_t(v >> (8 * i)));
  }
  void text(const std::string& s) {
    for (char c : s) byte(uint8_t(c));
  }
};

// Every lead byte 0x81..0xFE with every second byte 0x00..0xFF.
template <class F>
void for_each_pair(F f) {
  for (int lead = 0x81; lead <= 0xFE; ++lead)
    for (int trail = 0x00; trail <= 0xFF; ++trail) f(uint8_t(lead), uint8_t(trail));
}

TEST(GbkGolden, EveryByteAndPairDecodesAsTheCommittedTable) {
  Fnv64 h;
  size_t valid_pairs = 0;
  for (int b = 0; b <= 0xFF; ++b) {
    uint8_t one = uint8_t(b);
    uint32_t cp = 0;
    h.u32(uint32_t(gbk_next(&one, 1, &cp)));
    h.u32(cp);
  }
  for_each_pair([&](uint8_t lead, uint8_t trail) {
    uint8_t pair[2] = {lead, trail};
    uint32_t cp = 0;
    size_t used = gbk_next(pair, 2, &cp);
    if (used == 2) ++valid_pairs;
    h.u32(uint32_t(used));
    h.u32(cp);
  });
  EXPECT_EQ(valid_pairs, 21791u);
  EXPECT_EQ(h.h, 0x75a94de5232f205eull);  // also what Python's gbk codec gives
}

TEST(GbkGolden, WholeTableTextConvertsAsBefore) {
  std::string all;
  for_each_pair([&](uint8_t lead, uint8_t trail) {
    all.push_back(char(lead));
    all.push_back(char(trail));
  });
  std::string utf8 = gbk_to_utf8(all);
  Fnv64 decoded;
  decoded.text(utf8);
  EXPECT_EQ(decoded.h, 0x0079b97e36d1536cull);
  bool lossless = false;
  Fnv64 encoded;
  encoded.text(utf8_to_gbk(utf8, &lossless));
  EXPECT_TRUE(lossless);
  EXPECT_EQ(encoded.h, 0xf26c4034fad30690ull);
}

}  // namespace
}  // namespace tessaro
