// --effects: a model's effect group as the window would show it, as JSON.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/cli/cli.h"
#include "support/demo_writer.h"
#include "support/doc_writer.h"
#include "support/gfx_writer.h"
#include "support/tool_run.h"
#include "support/writer.h"

namespace tessaro {
namespace {

using namespace tessaro::testing;

ToolRun effects(const std::vector<std::string>& args) { return run_cli(cli_effects, args); }

// The demo model with more bindings: the demo aura on the head, a missing
// file on the weapon hook, an effect whose sprite is missing on the model
// root, and an event effect of the walk on the weapon hook.
class EffectsCli : public ::testing::Test {
 protected:
  void SetUp() override {
    ski_ = write_demo(tree_.path("demo"));
    GfxDesc plain;
    plain.elements = {gfx_billboard("b", "nosuch.dds", 1, 1)};
    write_file(tree_.path("demo/gfx/plain.gfx"), write_gfx(plain));
    EcmDesc d = demo_ecm_desc();
    d.blocks.push_back({{{"FxFilePath", "gone\\missing.gfx"}, {"HookName", "HH_weapon"}}, {}, {}});
    d.blocks.push_back({{{"FxFilePath", "plain.gfx"}, {"HookName", ""}}, {}, {}});
    EcmActionDesc walk;
    walk.name = "行走";
    walk.effects = {
        {{{"FxFilePath", DEMO_GFX_FILE}, {"HookName", "HH_weapon"}, {"StartTime", "100"}}, {}, {}}};
    d.actions = {walk};
    write_file(tree_.path("demo/demo.ecm"), write_ecm(d));
  }
  TempTree tree_{"effects_cli"};
  std::string ski_;
};

TEST_F(EffectsCli, ResolvedEffectsDiagnosticsAndBatches) {
  ToolRun r = effects({ski_, "--time", "0.5"});
  ASSERT_EQ(r.rc, 0);
  nlohmann::json j = r.json();
  ASSERT_EQ(j["effects"].size(), 3u);
  EXPECT_EQ(j["effects"][0]["hook"], DEMO_HOOK);
  EXPECT_TRUE(j["effects"][0]["sprites"].contains(DEMO_SPRITE));
  EXPECT_EQ(j["effects"][1]["warnings"][0], "спрайт не найден: nosuch.dds");
  EXPECT_EQ(j["effects"][1]["sprites_missing"], nlohmann::json::array({"nosuch.dds"}));
  EXPECT_TRUE(j["effects"][0]["sprites_missing"].empty());
  EXPECT_EQ(j["effects"][2]["act"], "行走");
  std::vector<std::string> diags;
  for (const auto& d : j["diagnostics"])
    diags.push_back(d[0].get<std::string>() + " " + d[1].get<std::string>());
  EXPECT_NE(std::find(diags.begin(), diags.end(),
                      "error GFX[1] @HH_weapon: .gfx не найден в источнике: gone\\missing.gfx"),
            diags.end());
  EXPECT_NE(std::find(diags.begin(), diags.end(), "warn GFX[2]: спрайт не найден: nosuch.dds"), diags.end());
  EXPECT_EQ(j["acts_summary"], nlohmann::json::parse(R"([["行走", 1]])"));
  EXPECT_EQ(j["hooked_count"], 2);

  // The start action is the idle: the walk's effect stays hidden.
  EXPECT_EQ(j["clip"], "站立");
  ASSERT_EQ(j["instances"].size(), 2u);
  const nlohmann::json& aura = j["instances"][0];
  EXPECT_EQ(aura["hook_name"], DEMO_HOOK);
  ASSERT_EQ(aura["batches"].size(), 2u);
  EXPECT_EQ(aura["batches"][0]["kind"], "particles");
  EXPECT_GT(aura["batches"][0]["vertex_count"].get<int>(), 10);
  EXPECT_EQ(aura["batches"][1]["kind"], "mesh");
  EXPECT_EQ(aura["batches"][1]["vertex_count"], 12 + 24);
  // The head is the top of the figure: world Y up, about 2 units high.
  EXPECT_GT(aura["batches"][0]["bbox_min"][1].get<double>(), 1.5);
  EXPECT_EQ(aura["model_matrix"].size(), 4u);
}

TEST_F(EffectsCli, ActionSwitchesItsEffectsOn) {
  nlohmann::json early = effects({ski_, "--action", "行走", "--time", "0.05", "--dt", "0.05"}).json();
  nlohmann::json later = effects({ski_, "--action", "行走", "--time", "0.5"}).json();
  EXPECT_EQ(early["active_acts"], nlohmann::json::array({"行走"}));
  EXPECT_EQ(early["instances"].size(), 2u);  // before its StartTime
  ASSERT_EQ(later["instances"].size(), 3u);
  EXPECT_EQ(later["instances"][2]["act"], "行走");
  EXPECT_EQ(later["instances"][2]["hook_name"], "HH_weapon");
}

TEST_F(EffectsCli, BadArgumentsAndBadInput) {
  struct Case {
    std::vector<std::string> args;
    int rc;
  };
  const Case cases[] = {
      {{}, 2},
      {{ski_, "--dt", "0"}, 2},
      {{ski_, "--time", "-1"}, 2},
      {{ski_, "--time", "1e7", "--dt", "1"}, 2},
      {{ski_, "--action"}, 2},
      {{ski_, "--bogus"}, 2},
      {{tree_.path("nothing.ski")}, 1},
  };
  for (const Case& c : cases) {
    ToolRun r = effects(c.args);
    EXPECT_EQ(r.rc, c.rc) << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace tessaro
