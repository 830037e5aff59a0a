#include "formats/pw_str.h"

#include <gtest/gtest.h>

#include "formats/byte_reader.h"
#include "support/writer.h"

namespace tessaro {
namespace {

using testing::Bytes;

TEST(Gbk, DecodesKnownCharactersAndDropsInvalidSequences) {
  struct Case {
    std::string gbk, utf8;
  } cases[] = {
      {"abc", "abc"},
      {"\xC4\xA3\xD0\xCD", "模型"},              // two Chinese characters
      {"\xA1\xA1", "\xE3\x80\x80"},              // ideographic space U+3000
      {"\x80x", "x"},                             // 0x80 is no character
      {"\x81\x30z", "0z"},                        // lead byte with an invalid trail: only the lead drops
      {"\xFFok", "ok"},                           // 0xFF never starts a sequence
      {"a\xC4", "a"},                             // a lead byte cut off at the end
      {"\xA7\xA1\xA7\xC1", "АЯ"},                // Cyrillic in GBK
  };
  for (const auto& c : cases) EXPECT_EQ(gbk_to_utf8(c.gbk), c.utf8);
}

TEST(Gbk, EncodesBackEveryCharacterItDecodes) {
  std::string all;
  for (int lead = 0x81; lead <= 0xFE; ++lead)
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      char pair[2] = {char(lead), char(trail)};
      uint32_t cp;
      if (gbk_next(reinterpret_cast<uint8_t*>(pair), 2, &cp) == 2) all.append(pair, 2);
    }
  EXPECT_GT(all.size(), 40000u);
  std::string utf8 = gbk_to_utf8(all);
  bool lossless = false;
  EXPECT_EQ(gbk_to_utf8(utf8_to_gbk(utf8, &lossless)), utf8);
  EXPECT_TRUE(lossless);
  utf8_to_gbk("\xF0\x9F\x98\x80", &lossless);  // an emoji has no GBK form
  EXPECT_FALSE(lossless);
}

TEST(EngineString, FollowsTheLengthAndTrimRules) {
  struct Case {
    std::string bytes;
    std::string text;
    size_t consumed;
  } cases[] = {
      {Bytes().pw_str("Bip01").data, "Bip01", 9},
      {Bytes().pw_str_raw(std::string("\0\0 name \t\0", 10)).data, "name", 14},
      {Bytes().pw_str_raw(std::string(" \0x", 3)).data, std::string("\0x", 2), 7},  // white space is trimmed only after the NULs
      {Bytes().u32(0).raw("abcd").data, "", 4},
      {Bytes().u32(2049).raw(std::string(2049, 'a')).data, "", 4},
      {Bytes().u32(2048).raw(std::string(2048, 'a')).data, std::string(2048, 'a'), 2052},
      {Bytes().u32(10).raw("abc").data, "", 7},  // the file ends inside the bytes
      {std::string("\x05\x00", 2), "", 2},        // the file ends inside the count
      {Bytes().pw_str_raw("\xA1\xA1x\xA1\xA1").data, "x", 9},  // U+3000 counts as white space
  };
  for (const auto& c : cases) {
    ByteReader r(c.bytes, "T");
    EXPECT_EQ(read_pw_str(r), c.text);
    EXPECT_EQ(r.pos(), c.consumed);
  }
}

}  // namespace
}  // namespace tessaro
