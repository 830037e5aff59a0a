// --info on whole models: skeleton, manifest actions with their clips,
// configuration, and the order of the warnings.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/cli/cli.h"
#include "formats/bon.h"
#include "formats/repr.h"
#include "formats/stck.h"
#include "platform/lookup.h"
#include "support/anim_writer.h"
#include "support/doc_writer.h"
#include "support/scene_writer.h"
#include "support/tool_run.h"
#include "support/writer.h"

namespace tessaro {
namespace {

using testing::TempTree;
using Json = nlohmann::ordered_json;

// Takes a single path, because Json::parse accepts one document and throws on empty output or on a
// second record. ordered_json keeps the keys in the order printed.
Json info_json(const std::string& path, int* rc = nullptr) {
  const testing::ToolRun r = testing::run_cli(cli_info, {"--json", path});
  if (rc) *rc = r.rc;
  return Json::parse(r.out);
}

// m/hero.{ecm,smd,ski,bon} and clips in m/anim: the figure with an idle clip
// (version 1), a walk (version 2), an action without a clip file and one
// whose clip is damaged.
void write_hero(const TempTree& t) {
  testing::SkiDesc ski;
  ski.bips = testing::figure_bips();
  ski.meshes = {testing::make_figure("body")};
  t.file("m/hero.ski", testing::write_ski(ski));
  t.file("m/hero.bon", testing::write_bon(testing::figure_skeleton()));
  testing::SmdDesc smd = testing::figure_manifest("hero");
  // These two follow the idle and the walk that figure_manifest already holds, which makes four
  // actions; the checks below index them in this order.
  smd.actions.push_back({"挂点", "missing_pose"});
  smd.actions.push_back({"攻击", "broken"});
  t.file("m/hero.smd", testing::write_smd(smd));
  t.file("m/anim/figure_idle.stck", testing::write_stck(testing::figure_idle_clip(1)));
  t.file("m/anim/figure_walk.stck", testing::write_stck(testing::figure_walk_clip(2)));
  // Nine bytes and then the end: the clip is found by name like its neighbours, but reading it
  // fails.
  t.file("m/anim/broken.stck", "MOXBKCTS\x03");
  testing::EcmDesc ecm;
  // No models/npc folder exists in the scratch tree, yet the first test expects this configuration
  // to be linked to the model, so the folders of this path need not match the disk.
  ecm.skin_model_path = "models\\npc\\hero.smd";
  ecm.blocks = {{{{"FxFilePath", "a.gfx"}, {"HookName", "HH_weapon"}}, {}, {}},
                {{{"FxFilePath", "b.gfx"}, {"HookName", "CC_head"}}, {}, {}}};
  // One effect and two sounds on the action, against two effects on the model itself: the source
  // of act_gfx_count 1, sfx_count 2 and gfx_count 2 below.
  ecm.actions = {{"攻击", {"攻击"}, {{{{"FxFilePath", "hit.gfx"}}, {}, {}}}, {"hit.wav", "swing.wav"}}};
  t.file("m/hero.ecm", testing::write_ecm(ecm));
}

TEST(CliInfoModel, ReportsSkeletonActionsAndConfiguration) {
  TempTree t("cli_info_model");
  write_hero(t);
  int rc = -1;
  Json j = info_json(t.path("m/hero.ski"), &rc);
  // A missing clip and a damaged one are reported on their own actions and do not fail the run.
  EXPECT_EQ(rc, 0);

  // Objects of ordered_json compare as sequences, so this checks the order of the keys as well as
  // their values.
  EXPECT_EQ(j["skeleton"], (Json{{"bone_count", testing::figure_skeleton().bones.size()},
                                 {"hook_count", 3},
                                 {"fps", 30},
                                 {"bon_type", 6}}));

  const Json& man = j["manifest"];
  EXPECT_EQ(man["filepath"], join_path(t.path("m"), "hero.smd"));
  EXPECT_EQ(man["version"], 9);
  ASSERT_EQ(man["actions"].size(), 4u);
  struct Want {
    const char* name;
    const char* fname;
    const char* clip;  // file in m/anim, "" for none
    Json nframes;
    Json fps;
  };
  // The idle is named without an extension and the walk with one, and both must find their file. A
  // missing clip has an empty path; a damaged one keeps its path, and both have null for the frame
  // count and rate.
  const Want want[] = {{"站立", "figure_idle", "figure_idle.stck", 60, 30},
                       {"行走", "figure_walk.stck", "figure_walk.stck", 30, 30},
                       {"挂点", "missing_pose", "", nullptr, nullptr},
                       {"攻击", "broken", "broken.stck", nullptr, nullptr}};
  for (size_t i = 0; i < 4; ++i) {
    const Json& a = man["actions"][i];
    EXPECT_EQ(a["name"], want[i].name);
    EXPECT_EQ(a["fname"], want[i].fname);
    EXPECT_EQ(a["stck_path"], *want[i].clip ? join_path(join_path(t.path("m"), "anim"), want[i].clip) : "");
    EXPECT_EQ(a["nframes"], want[i].nframes) << want[i].name;
    EXPECT_EQ(a["fps"], want[i].fps) << want[i].name;
  }
  EXPECT_EQ(man["actions"][0]["error"], "");
  EXPECT_EQ(man["actions"][2]["error"], "нет файла .stck");
  // The damaged clip's error is the reader's failure as the viewer records it.
  Skeleton skel = load_skeleton(t.path("m/hero.bon"));
  // The expected text comes from running the reader on the same path, skeleton and action name, so
  // the test need not repeat the wording of the error.
  std::string expected;
  try {
    load_clip(t.path("m/anim/broken.stck"), &skel, "攻击");
  } catch (const std::exception& e) {
    expected = repr_exception(e);
  }
  // If load_clip did not throw, expected would stay empty and the next check could pass on an
  // action with no error at all.
  EXPECT_FALSE(expected.empty());
  EXPECT_EQ(man["actions"][3]["error"], expected);

  EXPECT_EQ(j["ecm"], (Json{{"path", join_path(t.path("m"), "hero.ecm")},
                            {"version", "22"},
                            {"gfx_count", 2},
                            {"act_gfx_count", 1},
                            {"sfx_count", 2}}));
  ASSERT_EQ(j["warnings"].size(), 1u);
  EXPECT_EQ(j["warnings"][0]["level"], "info");
}

TEST(CliInfoModel, EntryWarningsComeFirstAndMissingPiecesAreNull) {
  TempTree t("cli_info_model");
  write_hero(t);
  // The configuration now leads elsewhere and the skeleton is damaged.
  testing::EcmDesc ecm;
  ecm.skin_model_path = "other.smd";
  t.file("m/other.smd", testing::write_smd(testing::figure_manifest("other")));
  // One byte is enough here: the warning below names other.ski as the model the configuration
  // leads to, though it could not be loaded as one.
  t.file("m/other.ski", "x");
  t.file("m/hero.ecm", testing::write_ecm(ecm));
  t.file("m/hero.bon", "BONEDATA");
  Json j = info_json(t.path("m/hero.ski"));
  EXPECT_EQ(j["skeleton"], nullptr);
  EXPECT_EQ(j["ecm"], nullptr);
  // Dropping the configuration does not drop the manifest: hero.smd still lies beside the model
  // and is used.
  ASSERT_TRUE(j["manifest"].is_object());
  EXPECT_EQ(j["manifest"]["actions"][0]["nframes"], 60);  // clips still read without a skeleton
  ASSERT_EQ(j["warnings"].size(), 2u);
  // The warning about choosing the files stands before the one about reading the skeleton, and the
  // indexes pin that order.
  EXPECT_EQ(j["warnings"][0]["text"],
            "Рядом лежит hero.ecm, но он ведёт к другой модели (other.ski) — связи не подхвачены.");
  // Compares just the start, since the reason in the brackets is the reader's own text.
  EXPECT_EQ(j["warnings"][1]["text"].get<std::string>().rfind("Скелет .bon не разобран (", 0), 0u);

  // A bare mesh: no manifest, the missing skeleton named.
  t.file("bare/solo.ski", testing::write_ski([] {
           testing::SkiDesc d;
           d.meshes = {testing::make_box("box", {0, 0, 0}, {1, 1, 1}, false)};
           return d;
         }()));
  j = info_json(t.path("bare/solo.ski"));
  EXPECT_EQ(j["manifest"], nullptr);
  EXPECT_EQ(j["skeleton"], nullptr);
  ASSERT_EQ(j["warnings"].size(), 1u);
  EXPECT_EQ(j["warnings"][0]["text"],
            "Скелет .bon не найден рядом (solo.bon) — скин мапится прямыми индексами.");
}

}  // namespace
}  // namespace tessaro
