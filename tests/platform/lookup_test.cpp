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
