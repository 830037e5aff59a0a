#include "platform/lookup.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/fs.h"
#include "support/writer.h"

namespace tessaro {
namespace {

TEST(Paths, EnginePathsSplitOnBothSeparators) {
  EXPECT_EQ(last_component("models\\npc\\a.SKI"), "a.SKI");
  EXPECT_EQ(last_component("models/npc/a.ski"), "a.ski");
  EXPECT_EQ(last_component("a.ski"), "a.ski");
  EXPECT_EQ(parent_dir("x/y\\z.ski"), "x/y");
  EXPECT_EQ(parent_dir("z.ski"), "");
  EXPECT_EQ(lower_ext("dir/Model.ECM"), ".ecm");
  EXPECT_EQ(lower_ext("dir.d/noext"), "");
  EXPECT_EQ(stem("dir/Model.ECM"), "Model");
  EXPECT_TRUE(iequals("Тело.DDS", "тело.dds"));
  EXPECT_FALSE(iequals("模型.dds", "模形.dds"));
}

TEST(Paths, CaseFoldingCoversEveryScriptNotOnlyLatinAndCyrillic) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"ＭＯＤＥＬ.ski", "ｍｏｄｅｌ.ski", true},  // full-width letters of a Chinese input method
      {"ŁÓDŹ", "łódź", true},                      // Latin Extended-A
      {"ΣΟΦΊΑ", "σοφία", true},                    // Greek, with its tonos
      {"ΣΟΦΊΑς", "σοφίασ", true},                  // final sigma folds to sigma
      {"翅膀Ⅱ", "翅膀ⅱ", true},                    // Roman numerals
      {"ⒶⒷ", "ⓐⓑ", true},                          // circled letters
      {"Ǆ", "ǆ", true},                            // a title-case digraph
      {"Straße", "STRASSE", false},                // only one-to-one foldings
      {"模型", "模形", false},
  };
  for (const Case& c : cases) EXPECT_EQ(iequals(c.a, c.b), c.equal) << c.a << " / " << c.b;
  EXPECT_EQ(fold_code_point(0xB5), 0x3BCu);   // micro sign folds to mu
  EXPECT_EQ(fold_code_point(0x1E9E), 0xDFu);  // capital sharp s (status S)
  EXPECT_EQ(fold_code_point(0x10FFFF), 0x10FFFFu);
}

TEST(Lookup, ExactNameFirstThenACaseInsensitiveMatchAsFoundOnDisk) {
  auto dir = std::filesystem::temp_directory_path() / "tessaro_lookup_test";
  std::filesystem::remove_all(dir);
  std::string d = path_utf8(dir);
  testing::write_file(d + "/Body.DDS", "x");
  testing::write_file(d + "/hair.dds", "x");
  std::filesystem::create_directories(dir / "folder.dds");
  DirCache cache;
  EXPECT_EQ(find_in_dir(d, "hair.dds", &cache), join_path(d, "hair.dds"));
  EXPECT_EQ(find_in_dir(d, "missing.dds", &cache), std::nullopt);
  EXPECT_EQ(find_in_dir(d, "folder.dds", &cache), std::nullopt);  // a folder is no file
  if (!fs_case_insensitive()) {
    EXPECT_EQ(find_in_dir(d, "body.dds", &cache), join_path(d, "Body.DDS"));
    EXPECT_EQ(find_in_dir(d, "BODY.dds", &cache), join_path(d, "Body.DDS"));
    EXPECT_EQ(cache.listings(), 1u);  // one listing serves every lookup in the folder
  } else {
    EXPECT_TRUE(find_in_dir(d, "body.dds", &cache).has_value());
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tessaro
