// --card, which prints the main panel's model card.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/cli/cli.h"
#include "i18n.h"
#include "platform/lookup.h"
#include "support/demo_writer.h"
#include "support/scene_writer.h"
#include "support/tool_run.h"
#include "support/writer.h"

namespace tessaro {
namespace {

using testing::run_cli;
using testing::TempTree;
using testing::ToolRun;

// Restores the interface language after a test that changes it.
struct LangScope {
  explicit LangScope(const char* lang) { set_lang(lang); }
  // The destructor goes back to "ru", not to the language found at construction, so a scope nested
  // in another would not restore the outer choice.
  ~LangScope() { set_lang("ru"); }
};

ToolRun run_card(const std::vector<std::string>& args) {
  ToolRun r = run_cli(cli_card, args);
  // A --lang argument can leave its language set for the whole process, while the bad-argument
  // test below expects the Russian message without giving --lang.
  set_lang("ru");
  return r;
}

TEST(CardTool, PrintsTheDemoModelsCardInEitherLanguage) {
  TempTree t("panel_cardtool");
  const std::string dir = t.dir("demo");
  const std::string ski = testing::write_demo(dir);
  // Paths as the platform joins them.
  const std::string files = "  .ecm  " + join_path(dir, "demo.ecm") + "\n  .smd  " +
                            join_path(dir, "demo.smd") + "\n  .ski  " + join_path(dir, "demo.ski") +
                            "\n  .bon  " + join_path(dir, "demo.bon") + "\n\n";
  const std::string actions = "站立\tfigure_idle\n行走\tfigure_walk.stck\n呼吸\tfigure_breath\n\n";
  const std::string tex_dir = join_path(dir, "textures");
  const std::string textures = "  Textures\\demo_body.dds\t" + join_path(tex_dir, "demo_body.dds") + "\n" +
                               "  Textures\\demo_cape.dds\t" + join_path(tex_dir, "demo_cape.dds") + "\n";
  // The document's name for the effect leaves out the gfx folder; the resolved path after the
  // second tab has it.
  const std::string effects = std::string("demo\\demo_aura.gfx\tCC_head\t") +
                              join_path(join_path(join_path(dir, "gfx"), "demo"), "demo_aura.gfx") + "\n\n";
  struct Case {
    const char* lang;
    std::string expected;
  };
  // Counts must agree with their nouns: in Russian 74 ends in 4 and takes "треугольника", 2 takes
  // "части", while 148 and 7 take "вершин" and "костей".
  const std::vector<Case> cases = {
      {"en", "Model: demo.ski\n\nModel files\n" + files +
                 "  148 vertices · 74 triangles · 2 parts · 7 bones\n\nAnimation (3)\n" + actions +
                 "Effects (1)\n" + effects + "Textures\n" + textures},
      {"ru", "Модель: demo.ski\n\nФайлы модели\n" + files +
                 "  148 вершин · 74 треугольника · 2 части · 7 костей\n\nАнимация (3)\n" + actions +
                 "Эффекты (1)\n" + effects + "Текстуры\n" + textures},
  };
  for (const Case& c : cases) {
    const ToolRun r = run_card({"--lang", c.lang, ski});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, c.expected) << c.lang;
  }
  // The tool prints the very text the panel copies.
  LangScope en("en");
  // card_for_path takes no language and follows the current one, which run_card has set back to
  // Russian, hence the scope above. Its text lacks the last newline that the tool adds.
  EXPECT_EQ(card_for_path(ski) + "\n", cases[0].expected);

  // And the program's command line reaches it.
  ::testing::internal::CaptureStdout();
  // The result must hold a value: an empty optional would differ from 0 and fail the check. The
  // scope still open above also undoes this --lang.
  const std::optional<int> rc = run_tool({"--card", "--lang", "en", ski});
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(rc, std::optional<int>(0));
  EXPECT_EQ(out, cases[0].expected);
}

TEST(CardTool, ARelativePathGivesTheCardOfTheAbsoluteOne) {
  // `cd demo && tessaro --card demo.ski`: every path of the card is full.
  TempTree t("panel_cardrel");
  const std::string dir = t.dir("demo");
  const std::string ski = testing::write_demo(dir);
  const ToolRun whole = run_card({"--lang", "en", ski});
  const std::filesystem::path cwd = std::filesystem::current_path();
  // The working directory belongs to the whole process, so it is changed just for the two relative
  // runs and put back before the checks.
  std::filesystem::current_path(dir);
  const ToolRun rel = run_card({"--lang", "en", "demo.ski"});
  const ToolRun dotted = run_card({"--lang", "en", "./anim/../demo.ski"});
  std::filesystem::current_path(cwd);
  EXPECT_EQ(rel.rc, 0) << rel.err;
  EXPECT_EQ(rel.out, whole.out);
  EXPECT_EQ(dotted.out, whole.out);
  // Pins one line to the full path, so the equalities above cannot pass on cards that all lack the
  // .bon.
  EXPECT_NE(rel.out.find("  .bon  " + join_path(dir, "demo.bon") + "\n"), std::string::npos) << rel.out;
}

TEST(CardTool, BadArgumentsAndUnreadableModels) {
  TempTree t("panel_cardbad");
  const std::string missing = t.path("nope.ski");
  const ToolRun gone = run_card({missing});
  EXPECT_EQ(gone.rc, 1);
  EXPECT_EQ(gone.out, "");
  EXPECT_EQ(gone.err.rfind("TESSARO: не загружено '" + missing + "': ", 0), 0u) << gone.err;
  // Usage errors exit with 2, a model that cannot be loaded with 1. The file named here does not
  // exist either, so a 2 shows that the arguments are checked before it is opened.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"--lang"}, {"--lang", "de", missing}, {missing, "extra"}, {"--json", missing}}) {
    const ToolRun r = run_card(args);
    EXPECT_EQ(r.rc, 2) << args.size();
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("usage: tessaro --card"), std::string::npos);
  }
}

}  // namespace
}  // namespace tessaro
