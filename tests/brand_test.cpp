/*
 * Holds the branding constants, the window title and the build provenance to their expected values
 * and formats, with most expected strings put together from the same constants so that the joins
 * and separators are what is tested.
 */
#include "brand.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace tessaro {
namespace {

TEST(Brand, TitleNamesTheApplicationAndTheSiteHost) {
  EXPECT_STREQ(APP_NAME, "Quillmark View");
  EXPECT_EQ(std::string(TITLE), std::string(APP_NAME) + " - for website " + SITE_HOST);
  EXPECT_NE(std::string(SITE).find(SITE_HOST), std::string::npos);
}

TEST(Brand, WindowTitleAddsTheModelNameWithAnEmDash) {
  struct Case {
    std::string name, want;
  };
  // An empty model name must give the bare title, with no dash in front; the last row puts
  // multi-byte UTF-8 through the same join.
  const Case cases[] = {
      {"", TITLE},
      {"demo.ski", std::string("demo.ski \u2014 ") + TITLE},
      {"刺客怪.ecm", std::string("刺客怪.ecm \u2014 ") + TITLE},
  };
  for (const Case& c : cases) EXPECT_EQ(window_title(c.name), c.want) << c.name;
}

TEST(Brand, ProvenanceCarriesTheBuildFacts) {
  const Provenance& p = provenance();
  EXPECT_EQ(p.application, APP_NAME);
  EXPECT_EQ(p.version, APP_VERSION);
  EXPECT_TRUE(std::regex_match(p.version, std::regex(R"(\d+\.\d+\.\d+)"))) << p.version;
  EXPECT_EQ(p.build_date, BUILD_DATE);
  EXPECT_TRUE(std::regex_match(p.build_date, std::regex(R"(\d{4}-\d{2}-\d{2})"))) << p.build_date;
  // A short git hash, or "unknown" outside a checkout.
  EXPECT_TRUE(std::regex_match(p.source_revision, std::regex("[0-9a-f]{7,40}|unknown"))) << p.source_revision;
  // The text has no newline after its last field.
  EXPECT_EQ(provenance_text(), "application: " + p.application + "\nversion: " + p.version +
                                   "\nbuild date: " + p.build_date +
                                   "\nsource revision: " + p.source_revision);
}

}  // namespace
}  // namespace tessaro
