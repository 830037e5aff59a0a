/*
 * Checks how the effect files named by a model are found and bound to it. The helpers lay out a
 * folder tree on disk; the path functions come first (the gfx root, then names below it), then the
 * parsing of text fields, and last load_effects, which combines them for one EcmInfo. A load
 * returns its bindings with those of info.gfx before those of info.act_gfx and appends trouble to
 * the caller's Warning list, so the load tests check both, including the order of the messages.
 */
#include "scene/gfx_loader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/lookup.h"
#include "support/gfx_writer.h"

namespace tessaro {
namespace {

using testing::act_gfx;
using testing::EffectClient;
using testing::gfx_block;
using testing::GfxDesc;
using testing::TempTree;

// An empty tex gives an emitter that asks for no sprite, so a test can expect an empty warning
// list without putting an image on disk.
std::string one_emitter_gfx(const std::string& tex) {
  GfxDesc d;
  d.elements = {testing::gfx_emitter("e", tex)};
  return testing::write_gfx(d);
}

// A path in one spelling: the platform's separators, no "." components.
std::string norm(const std::string& p) { return p.empty() ? p : path_utf8(fs_path(p).lexically_normal()); }

// Joins level and text as in "warn GFX[0]: ...", so one string comparison checks both.
std::vector<std::string> texts(const std::vector<Warning>& w) {
  std::vector<std::string> out;
  for (const Warning& x : w) out.push_back(std::string(level_name(x.level)) + " " + x.text);
  return out;
}

// The path holds two matching folders, GFX and the deeper gfx, and the deeper one wins. With GFX
// alone the result keeps the spelling of the path.
TEST(FindGfxRoot, LastComponentNamedGfxInAnyCase) {
  TempTree t("gfxroot");
  std::string m = t.file("client/GFX/models/a/gfx/b/b.ecm");
  EXPECT_EQ(find_gfx_root(m), norm(t.path("client/GFX/models/a/gfx")));
  std::string u = t.file("other/GFX/models/a/a.ecm");
  EXPECT_EQ(find_gfx_root(u), norm(t.path("other/GFX")));
}

// From client/models/npc/x the search has to rise three folders to client, where gfx lies beside
// models.
TEST(FindGfxRoot, ClimbsToAGfxFolderBesideTheModels) {
  TempTree t("gfxclimb");
  t.dir("client/gfx/textures");
  std::string m = t.file("client/models/npc/x/x.ecm");
  EXPECT_EQ(find_gfx_root(m), norm(t.path("client/gfx")));
  std::string lone = t.file("lone/y.ecm");
  std::string root = find_gfx_root(lone);
  // Nothing in the tree; only a gfx folder above the temporary folder could match.
  EXPECT_TRUE(root.empty() || root.find(t.root()) == std::string::npos) << root;
}

TEST(ResolvePaths, RelativeNamesBelowTheRoot) {
  EffectClient c("gfxpaths");
  std::string fx = c.gfx_file("sub/a.gfx", "x");
  // A leading backslash does not make the name absolute, and spaces around it are dropped.
  EXPECT_EQ(norm(resolve_gfx_path("\\sub\\a.gfx", c.gfx_root())), norm(fx));
  EXPECT_EQ(norm(resolve_gfx_path("  sub/a.gfx ", c.gfx_root())), norm(fx));
  // A failed lookup is an empty string, not an exception; an empty name or an empty root ends the
  // same way.
  EXPECT_EQ(resolve_gfx_path("sub\\missing.gfx", c.gfx_root()), "");
  EXPECT_EQ(resolve_gfx_path("", c.gfx_root()), "");
  EXPECT_EQ(resolve_gfx_path("sub\\a.gfx", ""), "");
  std::string under = c.sprite("textures/s1.dds");
  std::string top = c.sprite("s2.dds");
  // A bare sprite name is found both in textures below the root and in the root itself.
  EXPECT_EQ(norm(resolve_sprite_path("s1.dds", c.gfx_root())), norm(under));
  EXPECT_EQ(norm(resolve_sprite_path("s2.dds", c.gfx_root())), norm(top));
  EXPECT_EQ(resolve_sprite_path("s3.dds", c.gfx_root()), "");
  if (!fs_case_insensitive()) {
    // Client names follow the case rule of every lookup.
    EXPECT_EQ(resolve_gfx_path("SUB\\A.GFX", c.gfx_root()), fx);
    EXPECT_EQ(resolve_sprite_path("S1.DDS", c.gfx_root()), under);
  }
}

TEST(EffectFields, NumbersAndDefaults) {
  struct Case {
    std::string text;
    double value;
  };
  // Empty, unreadable and NaN texts give the default, while a written "0" stays 0 and is not
  // mistaken for a missing value.
  for (const Case& k :
       {Case{"", 1.0}, Case{"abc", 1.0}, Case{"0", 0.0}, Case{" 2.5 ", 2.5}, Case{"nan", 1.0}})
    EXPECT_EQ(effect_float(k.text, 1.0), k.value) << k.text;
  EXPECT_EQ(effect_offset("1, 2"), (std::array<double, 3>{1, 2, 0}));
  EXPECT_EQ(effect_offset(""), (std::array<double, 3>{0, 0, 0}));
  // A bad component becomes 0 without shifting the ones after it, and a fourth is ignored: "x, 3,
  // 4, 5" gives 0, 3, 4.
  EXPECT_EQ(effect_offset("x, 3, 4, 5"), (std::array<double, 3>{0, 3, 4}));
}

TEST(LoadEffects, ResolvesBlocksAndEventsWithTheirFields) {
  EffectClient c("gfxload");
  c.gfx_file("fx/a.gfx", one_emitter_gfx("spark.dds"));
  c.sprite("textures/spark.dds");
  EcmInfo info;
  GfxBlock b = gfx_block("fx\\a.gfx", " HH_Head ");
  b.scale = "2";
  b.hook_offset = "1, 2";
  b.hook_yaw = "0.5";
  info.gfx = {b, gfx_block("fx\\a.gfx")};
  info.act_gfx = {act_gfx("", gfx_block("fx\\a.gfx"), 100, 300, true, {"Run"})};
  std::vector<Warning> diag;
  std::vector<ResolvedEffect> r = load_effects(&info, c.ecm_path(), &diag);
  // The streamed text is evaluated only when the check fails, so [0] is not reached on an empty
  // list.
  EXPECT_TRUE(diag.empty()) << texts(diag)[0];
  ASSERT_EQ(count_effects(r), 3u);
  // The hook name keeps its spaces; the load does not trim it.
  EXPECT_EQ(r[0].hook, " HH_Head ");
  EXPECT_EQ(r[0].scale, 2.0);
  EXPECT_EQ(r[0].offset, (std::array<double, 3>{1, 2, 0}));
  EXPECT_EQ(r[0].yaw, 0.5);
  // A block outside any event is marked by an empty act and a span of -1.
  EXPECT_EQ(r[0].act, "");
  EXPECT_EQ(r[0].span_ms, -1.0);
  // One document and one image for every binding of the file.
  EXPECT_EQ(r[0].doc.get(), r[1].doc.get());
  ASSERT_EQ(r[0].sprites.count("spark.dds"), 1u);
  EXPECT_EQ(r[0].sprites.at("spark.dds").get(), r[2].sprites.at("spark.dds").get());
  EXPECT_EQ(r[0].sprites.at("spark.dds")->width, 4);
  // An event with an empty name is shown as "?".
  EXPECT_EQ(r[2].act, "?");
  EXPECT_EQ(r[2].base_acts, (std::vector<std::string>{"Run"}));
  EXPECT_EQ(r[2].start_ms, 100);
  EXPECT_EQ(r[2].span_ms, 300);
  EXPECT_TRUE(r[2].once);
}

TEST(LoadEffects, EveryFailureLeavesOneBindingOutWithItsMessage) {
  EffectClient c("gfxfail");
  c.gfx_file("bad.gfx", "GFXELEMENTID: 1e999\r\n");
  GfxDesc two;
  // Two emitters name the same missing sprite, which shows that the warning is given per emitter
  // and not per file name.
  two.elements = {testing::gfx_emitter("a", "gone.dds"), testing::gfx_emitter("b", "gone.dds"),
                  testing::gfx_emitter("c", "junk.dds")};
  c.gfx_file("two.gfx", testing::write_gfx(two));
  c.gfx_file("textures/junk.dds", "not an image");
  EcmInfo info;
  // The position in this list is the number in GFX[n]. Entry 3 repeats the broken file of entry 2
  // and adds no message of its own.
  info.gfx = {gfx_block("  "), gfx_block("nothing.gfx", "HH"), gfx_block("bad.gfx"), gfx_block("bad.gfx"),
              gfx_block("two.gfx")};
  info.act_gfx = {act_gfx("", gfx_block("two.gfx"))};
  std::vector<Warning> diag;
  std::vector<ResolvedEffect> r = load_effects(&info, c.ecm_path(), &diag);
  // A missing or undecodable sprite does not drop the binding: GFX[4] and ActGFX[0] both survive,
  // while the four entries without a usable document are left out.
  ASSERT_EQ(r.size(), 2u);
  std::vector<std::string> got = texts(diag);
  ASSERT_EQ(got.size(), 8u) << ::testing::PrintToString(got);
  EXPECT_EQ(got[0], "warn GFX[0]: пустой FxFilePath — эффект пропущен.");
  EXPECT_EQ(got[1], "error GFX[1] @HH: .gfx не найден в источнике: nothing.gfx");
  // rfind with position 0 tests for a prefix, which leaves the parser's own wording open.
  EXPECT_EQ(got[2].rfind("error GFX[2]: .gfx не разобран: bad.gfx (FormatError(", 0), 0u) << got[2];
  EXPECT_EQ(got[3], "warn GFX[4]: спрайт не найден: gone.dds");
  EXPECT_EQ(got[4], "warn GFX[4]: спрайт не найден: gone.dds");
  EXPECT_EQ(got[5].rfind("warn GFX[4]: спрайт не декодирован: junk.dds (", 0), 0u) << got[5];
  // The event meets the same sprites: missing ones again, the undecodable one silently.
  EXPECT_EQ(got[6], "warn ActGFX[0] []: спрайт не найден: gone.dds");
  EXPECT_EQ(got[7], got[6]);
  EXPECT_EQ(r[0].warnings.size(), 3u);
  EXPECT_TRUE(r[0].sprites.empty());
  EXPECT_EQ(r[1].warnings.size(), 2u);
}

TEST(LoadEffects, RootFromTheSettingsOnlyWhenTheModelHasNone) {
  TempTree t("gfxfallback");
  std::string ecm = t.file("models/m.ecm");
  std::string fallback = t.dir("elsewhere/gfx");
  t.file("elsewhere/gfx/a.gfx", one_emitter_gfx(""));
  EcmInfo info;
  info.gfx = {gfx_block("a.gfx")};
  info.act_gfx = {act_gfx("Run", gfx_block("a.gfx"))};
  std::vector<Warning> diag;
  // The climb may leave the tree and meet a foreign gfx folder, and then the fallback would not be
  // used.
  if (!find_gfx_root(ecm).empty()) GTEST_SKIP() << "a gfx folder above the temporary folder";
  std::vector<ResolvedEffect> r = load_effects(&info, ecm, &diag, fallback);
  ASSERT_EQ(r.size(), 2u);
  ASSERT_EQ(diag.size(), 1u);
  EXPECT_EQ(diag[0].level, Level::info);
  EXPECT_EQ(diag[0].text, "GFX: рядом с моделью каталога gfx/ нет — взят путь из настроек: " + fallback);

  diag.clear();
  // A fallback that does not exist counts as none. The message counts blocks and events together:
  // 1 + 1 = 2.
  EXPECT_TRUE(load_effects(&info, ecm, &diag, t.path("no/such/gfx")).empty());
  ASSERT_EQ(diag.size(), 1u);
  EXPECT_EQ(diag[0].level, Level::error);
  EXPECT_EQ(diag[0].text,
            "GFX: не найден каталог gfx/ ни рядом с m.ecm, ни в настройках — все 2 эффектов пропущены. "
            "Укажите путь: кнопка «Настройки».");
  // A null info gives no bindings and no message, so diag still holds the one entry from the call
  // before.
  EXPECT_TRUE(load_effects(nullptr, ecm, &diag).empty());
  EXPECT_EQ(diag.size(), 1u);
}

TEST(LoadEffects, ModelRootWinsOverTheSetting) {
  EffectClient c("gfxwins");
  c.gfx_file("a.gfx", one_emitter_gfx(""));
  TempTree other("gfxother");
  // This folder exists but is empty, so choosing it by mistake would lose a.gfx and leave a
  // warning.
  std::string fallback = other.dir("gfx");
  EcmInfo info;
  info.gfx = {gfx_block("a.gfx")};
  std::vector<Warning> diag;
  std::vector<ResolvedEffect> r = load_effects(&info, c.ecm_path(), &diag, fallback);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_TRUE(diag.empty());
  EXPECT_EQ(r[0].gfx_path, join_path(c.gfx_root(), "a.gfx"));
}

}  // namespace
}  // namespace tessaro
