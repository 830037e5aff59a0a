// A document of blank lines under a memory limit (release builds): it costs
// a few bytes a line, not a string object each (a 30 MB one once took 2.2 GB).
#include <gtest/gtest.h>

#include "formats/ecm.h"
#include "support/memory_limit.h"

namespace tessaro {
namespace {

TEST(EcmLimits, ADocumentOfBlankLinesCostsAFewBytesALine) {
  if (!testing::memory_limits_work()) GTEST_SKIP() << "no memory limit under the sanitizers";
  std::string blank;
  for (int i = 0; i < 15'000'000; ++i) blank += "\r\n";
  const std::string got = testing::run_limited(320ull << 20, 60, [&] {
    const ECM_Doc doc = ECM_Doc::parse(blank);
    const EcmInfo info = doc.to_info("blank.ecm");
    return std::to_string(doc.header.size()) + " " + std::to_string(info.gfx.size()) + " " +
           (doc.serialize() == blank ? "same" : "changed");
  });
  EXPECT_EQ(got, "15000001 0 same");
}

}  // namespace
}  // namespace tessaro
