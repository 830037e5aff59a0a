// --roundtrip and --dump of .ecm and .gfx, run through the tool functions.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/cli/cli.h"
#include "app/cli/dump.h"
#include "platform/fs.h"
#include "platform/lookup.h"
#include "support/doc_writer.h"
#include "support/fd_redirect.h"
#include "support/writer.h"

namespace tessaro {
namespace {

using namespace tessaro::testing;

class DocsCli : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        (std::filesystem::temp_directory_path() /
         ("tessaro_docs_cli_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())))
            .string();
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Runs --roundtrip on the bytes; returns (exit code, standard output).
  // The output is caught in a file read back whole, byte for byte
  // (GoogleTest's capture reads it in text mode on Windows, which drops the
  // CR of every CR LF).
  std::pair<int, std::string> roundtrip(const std::string& bytes) {
    std::string path = write_file(dir_ + "/m.ecm", bytes);
    const std::string out = dir_ + "/out.bin";
    int rc = 0;
    {
      FdRedirect to_file(1, out);
      rc = cli_roundtrip({path});
    }
    return {rc, read_file(out)};
  }
  std::string dir_;
};

TEST_F(DocsCli, RoundtripGivesOddFilesBackByteForByte) {
  EcmDesc placeholder;
  placeholder.blocks = {EcmBlockDesc{}, EcmBlockDesc{}};
  placeholder.co_gfx_num = "666";
  placeholder.final_eol = false;
  const std::vector<std::string> inputs = {
      demo_ecm(),
      write_ecm(placeholder),
      "",
      "no colon at all",
      "SkinModelPath: \x80\xff\x81\r\nEventType: 100\r\nFxFilePath: \xfe\x7f\r\nGfxParamCount: 1\r\n\x80\r\n",
      "EventType: 100\nGfxParamCount: 0\n\n\r\r\n",
  };
  for (const std::string& in : inputs) {
    auto [rc, out] = roundtrip(in);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(out, in);
  }
}

TEST_F(DocsCli, RoundtripOfABrokenFileFailsWithoutOutput) {
  auto [rc, out] = roundtrip("EventType: 100\r\nHookName: a\r\n");
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(out, "");
  EXPECT_EQ(cli_roundtrip({dir_ + "/missing.ecm"}), 1);
  EXPECT_EQ(cli_roundtrip({}), 1);
}

TEST_F(DocsCli, DumpsCarryTheRecordFields) {
  std::string ecm = write_demo_docs(dir_);
  write_file(dir_ + "/demo.smd", "x");
  DumpOptions opts;
  nlohmann::ordered_json e = dump_ecm(ecm, opts);
  EXPECT_EQ(e["gfx"][0]["fx_file"], DEMO_GFX_FILE);
  EXPECT_EQ(e["cog_literal"], true);
  EXPECT_EQ(e["sfx_count"], 0);
  EXPECT_EQ(e["smd_path"], join_path(dir_, "demo.smd"));
  EXPECT_TRUE(e["act_gfx"].is_array());

  nlohmann::ordered_json g = dump_gfx(dir_ + "/gfx/demo/demo_aura.gfx", opts);
  ASSERT_EQ(g["elements"].size(), 3u);
  EXPECT_EQ(g["elements"][0]["kind"], "emitter");
  EXPECT_EQ(g["elements"][0]["color_curve"][1]["time_span"], 1500.0);
  EXPECT_EQ(g["elements"][2]["grid_w"], 3);
  EXPECT_EQ(g["elements"][2]["grid_pos"]["count"], 9);
  opts.full = true;
  EXPECT_EQ(dump_gfx(dir_ + "/gfx/demo/demo_aura.gfx", opts)["elements"][2]["grid_col"][1][3],
            0.5019608);  // float32 128/255 in its shortest form
}

}  // namespace
}  // namespace tessaro
