// The text chunks of the automation screenshot.
#include "app/core/screenshot_texts.h"

#include <gtest/gtest.h>

#include <string>

#include "brand.h"

namespace tessaro {
namespace {

// Checks the base64 encoder against fixed results, then the order and content of the screenshot's
// text chunks. The last chunk is compared through the same encoder, so that check depends on the
// table passing first.
TEST(Screenshot, TextChunksInOrderWithTheProvenanceInBase64) {
  struct Case {
    std::string in, out;
  };
  // The lengths cover each padding: "f" leaves one byte over and ends in "==", "fo" leaves two and
  // ends in "=". Bytes above 0x7f must be encoded as unsigned values.
  const Case cases[] = {{"", ""},
                        {"f", "Zg=="},
                        {"fo", "Zm8="},
                        {"foo", "Zm9v"},
                        {"foob", "Zm9vYg=="},
                        {"\xff\xfe\x80", "//6A"},
                        {"Привет", "0J/RgNC40LLQtdGC"}};
  for (const Case& c : cases) EXPECT_EQ(base64_encode(c.in), c.out) << c.in;

  const auto texts = screenshot_texts();
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_EQ(texts[0], std::make_pair(std::string("Software"), std::string(APP_NAME) + " " + APP_VERSION));
  EXPECT_EQ(texts[1], std::make_pair(std::string("Author"), std::string(AUTHOR)));
  EXPECT_EQ(texts[2], std::make_pair(std::string("Source"), std::string(SITE)));
  EXPECT_EQ(texts[3].first, "Copyright");
  EXPECT_NE(texts[3].second.find("MIT"), std::string::npos);
  EXPECT_EQ(texts[4], std::make_pair(std::string("Comment"), base64_encode(provenance_text())));
}

}  // namespace
}  // namespace tessaro
