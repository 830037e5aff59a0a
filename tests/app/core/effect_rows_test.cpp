/*
 * Follows effect bindings from a model's description to what the viewer reports and shows: rows
 * with resolved files, load summaries, placement warnings and visibility during playback. Bindings
 * and effect documents are built in memory, and the row test adds a folder tree on disk to resolve
 * paths against. Messages are compared as whole strings, so they depend on the global interface
 * language. Playback tests share one effect group and carry the previous action and frame from
 * call to call.
 */
#include "app/core/effect_rows.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/core/pose_box.h"
#include "i18n.h"
#include "platform/fs.h"
#include "support/gfx_writer.h"

namespace tessaro {
namespace {

using namespace tessaro::testing;

// The language is global, so a test that needs English must put it back even when it leaves early.
// The destructor sets "ru" rather than the language that was active before.
struct LangScope {
  explicit LangScope(const char* lang) { set_lang(lang); }
  ~LangScope() { set_lang("ru"); }
};

// Joins level and text so that one comparison checks severity, wording and order together.
std::vector<std::string> texts(const std::vector<Warning>& w) {
  std::vector<std::string> out;
  for (const Warning& x : w) out.push_back(std::string(level_name(x.level)) + " " + x.text);
  return out;
}

TEST(EffectRows, EveryBindingHasARowMissingFilesIncluded) {
  EffectClient c("fxrows");
  std::string found = c.gfx_file("fx/a.gfx", "x");
  EcmInfo ecm;
  // Spaces around the path and hook must be trimmed. The row keeps the backslash as written, while
  // the lookup still finds the file stored under fx/a.gfx.
  ecm.gfx = {gfx_block(" fx\\a.gfx ", " HH_Head "), gfx_block("fx\\gone.gfx")};
  ecm.act_gfx = {act_gfx("", gfx_block("fx\\a.gfx", "HH_weapon")), act_gfx("Run", gfx_block(""))};
  std::string root = effects_root(c.ecm_path(), "");
  // Both sides are normalised because equal paths may differ in separators or redundant parts.
  EXPECT_EQ(path_utf8(fs_path(root).lexically_normal()), path_utf8(fs_path(c.gfx_root()).lexically_normal()));
  std::vector<EffectRow> rows = effect_rows(ecm, root);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].fx_file, "fx\\a.gfx");
  EXPECT_EQ(rows[0].hook, "HH_Head");
  EXPECT_EQ(path_utf8(fs_path(rows[0].gfx_path).lexically_normal()),
            path_utf8(fs_path(found).lexically_normal()));
  found = rows[0].gfx_path;  // as the platform spells it
  EXPECT_EQ(rows[1].gfx_path, "");
  EXPECT_EQ(rows[2].act, "?");
  EXPECT_TRUE(rows[2].action_bound);
  EXPECT_EQ(effect_label(rows[0]), "a.gfx");
  EXPECT_EQ(effect_label(rows[3]), "?");

  LangScope en("en");
  // Columns are separated by tabs: file, hook, resolved path and, for effects bound to an action,
  // its name in brackets. An empty hook reads "model root", and an unresolved path becomes "file
  // not found".
  EXPECT_EQ(effects_text(rows), "fx\\a.gfx\tHH_Head\t" + found +
                                    "\nfx\\gone.gfx\tmodel root\tfile not found\nfx\\a.gfx\tHH_weapon\t" +
                                    found + "\t[?]\n\tmodel root\tfile not found\t[Run]");
  // Without any root every row is unresolved.
  EXPECT_EQ(effect_rows(ecm, "")[0].gfx_path, "");
}

TEST(EffectsLoadSummary, CountsWhatDidNotLoadEventsAndSounds) {
  EcmInfo ecm;
  ecm.gfx = {gfx_block("a.gfx"), gfx_block("b.gfx"), gfx_block("c.gfx")};
  ecm.sfx_count = 2;
  // A null group means that nothing loaded. The single error replaces the other lines, so the two
  // sounds are not mentioned here.
  EXPECT_EQ(texts(effects_load_summary(ecm, nullptr)),
            (std::vector<std::string>{"error GFX: в .ecm 3 эффектов, но ни один не загружен."}));
  ResolvedEffect run;
  run.doc = std::make_shared<const GfxDoc>(gfx_doc({bare_emitter("e")}));
  run.act = "Run";
  ResolvedEffect plain = run;
  plain.act = "";
  // Three effects are declared and two are loaded, so one is reported as not shown. The copies
  // share one document, yet each counts its own emitter, giving two in the status line.
  std::vector<ResolvedEffect> fx = {plain, run};
  EffectGroup g(fx, nullptr, 1234, 0);
  EXPECT_EQ(texts(effects_load_summary(ecm, &g)),
            (std::vector<std::string>{
                "error GFX: в .ecm 3 эффектов, загружено 2 — 1 не отобразятся.",
                "info GFX: событийных эффектов 1 (из ComAct) — включаются, пока играет их действие: Run×1",
                "info SFX: звуковых событий 2 (.wav) — просмотрщик звук не воспроизводит.",
            }));
  EXPECT_EQ(effects_status_line(g),
            "TESSARO: эффектов 2 (привязано к костям 0, эмиттеров 2, билбордов 0, сеток 0, событийных 1)");
}

TEST(EffectPlacement, FarAnchorsWarnPlaceholderMeshesAreSkipped) {
  auto at = [](double x) {
    ResolvedEffect r;
    r.doc = std::make_shared<const GfxDoc>(gfx_doc({bare_emitter("e")}));
    r.offset = {0, 0, -x};  // engine -Z is the viewer's +X
    return r;
  };
  // Distance is measured from the box, not its centre, in units of the diagonal: (7 - 1) / 2 =
  // 3.0. The second anchor is 0.4 / 2 = 0.2 away, which is still tolerated.
  std::vector<ResolvedEffect> fx = {at(0.4), at(1.4), at(7.0)};
  EffectGroup g(fx, nullptr, 1234, 0);
  PoseBox box;
  box.lo = {-1, 0, 0};
  box.hi = {1, 0, 0};  // diagonal 2
  EXPECT_EQ(texts(effect_placement(g, box, 10, nullptr)),
            (std::vector<std::string>{
                "warn Эффект[2]: точка привязки в 3.0 габарита от модели — в кадре его не видно "
                "(проверь hook/HookOffset)."}));
  // The diagonal is 0.01 times the square root of 3, about 0.017. The same far anchor gives no
  // warning here, since a placeholder mesh is no measure of the effects' positions.
  PoseBox tiny;
  tiny.lo = {0, 0, 0};
  tiny.hi = {0.01, 0.01, 0.01};
  EXPECT_EQ(texts(effect_placement(g, tiny, 8, nullptr)),
            (std::vector<std::string>{"info Меш-заглушка (8 верш., габарит 0.017) — тело модели рисуют сами "
                                      "эффекты; проверка их положения пропущена."}));
  // A box that was never filled has no size to compare with, so nothing is reported despite the
  // low vertex count.
  EXPECT_TRUE(effect_placement(g, PoseBox{}, 8, nullptr).empty());
}

}  // namespace
}  // namespace tessaro

namespace tessaro {
namespace {

TEST(SyncEffectActs, ClipForcedActionsAndLoops) {
  ResolvedEffect run;
  run.doc = std::make_shared<const GfxDoc>(testing::gfx_doc({testing::bare_emitter("e")}));
  run.act = "Run";
  ResolvedEffect jump = run;
  jump.act = "Jump";
  std::vector<ResolvedEffect> fx = {run, jump};
  EffectGroup g(fx, nullptr, 1234, 0);
  // The sync call takes these by reference and compares them with the current action and frame; -1
  // means that no action has been seen yet. The same pair must be passed on each call, or loops go
  // unnoticed.
  int prev_act = -1;
  double prev_frame = 0;
  EXPECT_EQ(sync_effect_acts(g, "Run", 0, 0.0, {}, prev_act, prev_frame), (std::set<std::string>{"Run"}));
  EXPECT_TRUE(g.instances()[0].visible_now());
  EXPECT_FALSE(g.instances()[1].visible_now());
  // Forcing shows another action's effects while Run plays.
  sync_effect_acts(g, "Run", 0, 1.0, {"Jump"}, prev_act, prev_frame);
  EXPECT_TRUE(g.instances()[1].visible_now());
  g.update(0.1);
  g.update(0.1);
  // Two updates leave two live particles, so the drop to 0 after the frame goes from 1.0 back to
  // 0.5 proves a restart.
  EXPECT_EQ(g.instances()[0].live_count(), 2);
  // The frame going back restarts the active effects; a new action does not count as a loop.
  sync_effect_acts(g, "Run", 0, 0.5, {"Jump"}, prev_act, prev_frame);
  EXPECT_EQ(g.instances()[0].live_count(), 0);
  g.update(0.1);
  // Forcing lasts for the call that passes it. With an empty action name and an empty forced set,
  // neither effect has a reason to be visible.
  sync_effect_acts(g, "", 1, 0.0, {}, prev_act, prev_frame);
  EXPECT_FALSE(g.instances()[0].visible_now());
  EXPECT_FALSE(g.instances()[1].visible_now());
}

}  // namespace
}  // namespace tessaro
