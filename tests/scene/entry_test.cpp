/*
 * Checks how opening one file of a model folder finds the rest: a configuration (.ecm) leads to a
 * manifest (.smd), which leads to a mesh (.ski) and a skeleton (.bon). Opening a mesh or manifest
 * looks for its neighbours and takes them when their links lead back to the same mesh. Otherwise
 * the file opens with less and a warning may say why. Most tests write small files into a
 * temporary folder and compare the resolved paths and exact warnings. The last ones load whole
 * models through the same chain and play the demo's actions.
 */
#include "scene/entry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <utility>

#include "formats/ecm.h"
#include "formats/error.h"
#include "formats/repr.h"
#include "formats/smd.h"
#include "platform/fs.h"
#include "platform/lookup.h"
#include "scene/animator.h"
#include "support/anim_writer.h"
#include "support/demo_writer.h"
#include "support/doc_writer.h"
#include "support/scene_writer.h"
#include "support/writer.h"

namespace tessaro {
namespace {

using testing::TempTree;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Keeps the level beside the text, and the order of the warnings, so one comparison covers all
// three.
Pairs pairs(const std::vector<Warning>& ws) {
  Pairs out;
  for (const Warning& w : ws) out.emplace_back(level_name(w.level), w.text);
  return out;
}

// Files of a model folder; only configurations and manifests are read, the
// mesh and skeleton need only exist.
struct Tree {
  // Everything goes into the subfolder m of a temporary tree, so the files of a test are
  // neighbours of each other.
  TempTree t{"entry"};
  std::string smd(const std::string& name, const std::string& ski, const std::string& bon) const {
    testing::SmdDesc d;
    // The stored folder does not exist on disk. A mesh is found by its file name next to the
    // manifest, and this prefix makes the tests depend on that.
    d.ski = "Models\\npc\\" + ski;
    d.bon = bon;
    d.actions = {{"站立", "idle"}};
    return t.file("m/" + name, testing::write_smd(d));
  }
  std::string ecm(const std::string& name, const std::string& skin_model_path, int blocks = 2) const {
    testing::EcmDesc d;
    d.skin_model_path = skin_model_path;
    // The number of blocks is what the promotion notice reports, so tests vary it to check that
    // the count comes from the file.
    for (int i = 0; i < blocks; ++i)
      d.blocks.push_back({{{"FxFilePath", "fx" + std::to_string(i) + ".gfx"}, {"HookName", "HH_a"}}, {}, {}});
    return t.file("m/" + name, testing::write_ecm(d));
  }
  // With no content given, the file just has to exist for a link to resolve to it.
  std::string file(const std::string& name) const { return t.file("m/" + name); }
  std::string path(const std::string& name) const { return join_path(t.path("m"), name); }
};

TEST(Entry, PromotesOnlyWhenTheConfigurationLeadsBack) {
  Tree m;
  m.file("a.ski");
  m.file("a.bon");
  m.smd("a.smd", "a.ski", "a.bon");
  m.ecm("a.ecm", "Models\\npc\\a.smd", 2);
  // Both files reach the same record: a.ecm names a.smd, which names a.ski, the mesh that was
  // opened or that belongs to the opened manifest.
  for (const char* opened : {"a.ski", "a.smd"}) {
    EntryRecord r = resolve_entry(m.path(opened));
    ASSERT_TRUE(r.ecm) << opened;
    ASSERT_TRUE(r.manifest);
    EXPECT_EQ(r.ecm->path, m.path("a.ecm"));
    EXPECT_EQ(r.ecm->gfx.size(), 2u);
    EXPECT_EQ(r.ski, m.path("a.ski"));
    EXPECT_EQ(r.bon, m.path("a.bon"));
    EXPECT_EQ(pairs(r.warnings),
              (Pairs{{"info", std::string("Открыт ") + opened +
                                  " — модель собрана по связям из a.ecm (GFX-блоков: 2)."}}));
  }
  // Opening the configuration itself follows the same links, but nothing was promoted, so there is
  // no notice.
  EntryRecord direct = resolve_entry(m.path("a.ecm"));
  EXPECT_TRUE(direct.ecm);
  EXPECT_EQ(direct.manifest->actions.size(), 1u);
  EXPECT_TRUE(direct.warnings.empty());
}

TEST(Entry, APromotedModelKeepsTheConfigurationsWarningsAfterTheNotice) {
  Tree m;
  m.file("a.ski");
  m.smd("a.smd", "a.ski", "gone.bon");
  m.ecm("a.ecm", "", 0);  // an empty SkinModelPath falls back to the stem
  EntryRecord r = resolve_entry(m.path("a.ski"));
  // The manifest names gone.bon, which is missing, and the warning names a.bon, after the mesh.
  // The notice has to stay first, with the configuration's own warnings behind it.
  EXPECT_EQ(pairs(r.warnings),
            (Pairs{{"info", "Открыт a.ski — модель собрана по связям из a.ecm (GFX-блоков: 0)."},
                   {"warn", "Скелет .bon не найден рядом (a.bon) — скин мапится прямыми индексами."}}));
  EXPECT_EQ(r.bon, "");
}

// The printed form of the failure of reading a file, as warnings quote it.
std::string failure_of(const std::function<void()>& read) {
  // Running the reader itself gives the expected text, so the tests need not repeat the wording of
  // its errors. If nothing is thrown, the returned text matches no warning and the test fails.
  try {
    read();
  } catch (const std::exception& e) {
    return repr_exception(e);
  }
  return "(no failure)";
}

TEST(Entry, NeighboursThatLeadElsewhereOrCannotBeRead) {
  struct Case {
    // The expected warnings come from a function because some of them quote a read error, which is
    // obtained by reading the case's own damaged file while its folder still exists.
    std::string name;
    std::function<void(const Tree&)> setup;
    bool manifest;
    std::function<Pairs(const Tree&)> warnings;
  };
  std::vector<Case> cases = {
      {"configuration leads to another mesh",
       [](const Tree& m) {
         m.file("b.ski");
         m.smd("b.smd", "b.ski", "b.bon");
         // The chain is complete but ends at b.ski. Taking it would show another model than the
         // one opened, so the mesh stays alone and the warning names where the link went.
         m.ecm("a.ecm", "b.smd");
       },
       false,
       [](const Tree&) {
         return Pairs{
             {"warn", "Рядом лежит a.ecm, но он ведёт к другой модели (b.ski) — связи не подхвачены."}};
       }},
      {"configuration cannot be read",
       [](const Tree& m) { m.t.file("m/a.ecm", "MOXTVersion: 22\r\nEventType: 100\r\n"); }, false,
       [](const Tree& m) {
         std::string r = failure_of([&] { load_ecm(m.path("a.ecm")); });
         EXPECT_EQ(r, "FormatError('ECM: GFX-блок 0 оборван')");
         return Pairs{
             {"warn", "Соседний a.ecm не разобран (" + r + ") — открыт a.ski как есть, без эффектов."}};
       }},
      {"configuration's manifest cannot be read",
       [](const Tree& m) {
         // The link q has no extension and still finds q.smd. The damage is in the manifest, yet
         // the warning names a.ecm, the neighbour whose chain failed, and quotes the manifest's
         // error.
         m.t.file("m/q.smd", "MOXB");
         m.ecm("a.ecm", "q");
       },
       false,
       [](const Tree& m) {
         std::string r = failure_of([&] { load_manifest(m.path("q.smd")); });
         return Pairs{
             {"warn", "Соседний a.ecm не разобран (" + r + ") — открыт a.ski как есть, без эффектов."}};
       }},
      {"configuration without a usable link", [](const Tree& m) { m.ecm("a.ecm", "nothing.smd"); }, false,
       [](const Tree&) { return Pairs{}; }},
      {"manifest names another mesh",
       [](const Tree& m) {
         m.file("b.ski");  // a mesh that does not exist resolves to the manifest's own stem
         m.smd("a.smd", "b.ski", "a.bon");
       },
       false,
       [](const Tree&) {
         return Pairs{{"warn", "Рядом лежит a.smd, но он ссылается на другой .ski — анимации не взяты."}};
       }},
      {"manifest cannot be read", [](const Tree& m) { m.t.file("m/a.smd", "MOXB"); }, false,
       [](const Tree& m) {
         std::string r = failure_of([&] { load_manifest(m.path("a.smd")); });
         EXPECT_EQ(r.rfind("FormatError(", 0), 0u) << r;
         return Pairs{{"warn", "Соседний .smd не разобран (" + r + ") — открыт голый .ski без анимаций."}};
       }},
      {"manifest leads back", [](const Tree& m) { m.smd("a.smd", "a.ski", "skel"); }, true,
       [](const Tree&) { return Pairs{}; }},
  };
  for (const Case& c : cases) {
    Tree m;
    // Both skeletons exist in each case, so no case gets the missing-skeleton warning and the
    // final check can tell which of the two was taken.
    m.file("a.ski");
    m.file("a.bon");
    m.file("skel.bon");
    c.setup(m);
    EntryRecord r = resolve_entry(m.path("a.ski"));
    EXPECT_EQ(pairs(r.warnings), c.warnings(m)) << c.name;
    EXPECT_EQ(bool(r.manifest), c.manifest) << c.name;
    EXPECT_FALSE(r.ecm) << c.name;
    EXPECT_EQ(r.ski, m.path("a.ski")) << c.name;
    EXPECT_EQ(r.bon, m.path(c.manifest ? "skel.bon" : "a.bon")) << c.name;
  }
}

TEST(Entry, FailuresNameWhatIsMissing) {
  Tree m;
  m.ecm("empty.ecm", "");
  m.ecm("named.ecm", "Models\\npc\\q.smd");
  // A NUL in the stored path once cut the text short at what().
  const std::string with_nul = std::string("Models\\a") + '\0' + "b.smd";
  m.ecm("stray.ecm", with_nul);
  m.smd("noski.smd", "noski.ski", "");
  m.file("bad.txt");
  struct Case {
    std::string opened;
    std::string text;
  };
  // The extension is checked before the disk: noext does not exist, but its error is about the
  // extension. An empty SkinModelPath is printed as a placeholder, and any other is quoted as
  // stored, including the NUL.
  for (const Case& c : std::vector<Case>{
           {"bad.txt", "Неподдерживаемое расширение: .txt (нужно .ecm/.smd/.ski)"},
           {"noext", "Неподдерживаемое расширение:  (нужно .ecm/.smd/.ski)"},
           {"empty.ecm", ".ecm: не разрешён SkinModelPath -> .smd (<пусто>)"},
           {"named.ecm", ".ecm: не разрешён SkinModelPath -> .smd (Models\\npc\\q.smd)"},
           {"stray.ecm", ".ecm: не разрешён SkinModelPath -> .smd (" + with_nul + ")"},
           {"noski.smd", ".ski не найден: " + m.path("noski.ski")},
           {"gone.ski", ".ski не найден: " + m.path("gone.ski")},
       }) {
    try {
      resolve_entry(m.path(c.opened));
      ADD_FAILURE() << c.opened << " resolved";
    } catch (const std::exception& e) {
      EXPECT_EQ(error_text(e), c.text) << c.opened;
    }
  }
  try {
    resolve_entry(m.path("stray.ecm"));
  } catch (const std::exception& e) {
    // The printed form doubles the backslash and writes the NUL as \x00, so the whole path stays
    // visible in a warning.
    EXPECT_EQ(repr_exception(e),
              "FormatError('.ecm: не разрешён SkinModelPath -> .smd (Models\\\\a\\x00b.smd)')");
  }
  // An entry file that was opened and cannot be read fails with the reader's error.
  EXPECT_THROW(resolve_entry(m.path("missing.ecm")), IoError);
  // Damage in the opened file itself goes out as an exception. The same damage in a neighbour
  // becomes a warning, since the opened file can still be shown without it.
  m.t.file("m/broken.smd", "MOXB");
  EXPECT_THROW(resolve_entry(m.path("broken.smd")), FormatError);
}

TEST(Entry, BareMeshAndUpperCaseExtensions) {
  Tree m;
  m.file("a.ski");
  EntryRecord r = resolve_entry(m.path("a.ski"));
  EXPECT_EQ(r.ski, m.path("a.ski"));
  EXPECT_EQ(r.bon, "");
  EXPECT_FALSE(r.manifest);
  EXPECT_EQ(pairs(r.warnings),
            (Pairs{{"warn", "Скелет .bon не найден рядом (a.bon) — скин мапится прямыми индексами."}}));

  // Skipping leaves the test at this point, so the checks below run where names that differ in
  // case are different files.
  if (fs_case_insensitive()) GTEST_SKIP() << "expects names as found on a case-sensitive disk";
  m.file("B.SKI");
  m.file("B.BON");
  r = resolve_entry(m.path("B.SKI"));
  EXPECT_EQ(r.ski, m.path("B.SKI"));
  EXPECT_EQ(r.bon, m.path("B.BON"));
  EXPECT_TRUE(r.warnings.empty());

  if (!fs_case_insensitive()) {
    // Neighbours are found under the case they have on disk.
    m.file("C.ski");
    m.file("c.Bon");
    // The manifest stores c.bon while the disk has c.Bon, and the stems differ in case as well.
    // The returned paths must use the names on disk, or opening them would fail there.
    m.smd("c.SMD", "C.ski", "c.bon");
    m.ecm("C.ECM", "c.smd");
    r = resolve_entry(m.path("C.ski"));
    ASSERT_TRUE(r.ecm);
    EXPECT_EQ(r.ecm->path, m.path("C.ECM"));
    EXPECT_EQ(r.bon, m.path("c.Bon"));
    EXPECT_EQ(r.warnings[0].text, "Открыт C.ski — модель собрана по связям из C.ECM (GFX-блоков: 2).");
  }
}

TEST(Entry, SameFileComparesNormalisedAbsolutePaths) {
  Tree m;
  std::string a = m.file("a.ski");
  auto cwd = std::filesystem::current_path();
  // The working directory belongs to the whole process, so both results are stored and the
  // directory is put back before anything is checked. The folder x does not exist, so the dotted
  // path has to be resolved by its text.
  std::filesystem::current_path(fs_path(m.t.path("m")));
  bool relative = same_file("a.ski", a);
  bool dotted = same_file("./x/../a.ski", a);
  std::filesystem::current_path(cwd);
  EXPECT_TRUE(relative);
  EXPECT_TRUE(dotted);
  // An empty path names no file and so equals nothing, not even another empty path.
  EXPECT_FALSE(same_file("", ""));
  EXPECT_FALSE(same_file(a, ""));
  EXPECT_FALSE(same_file(a, m.path("b.ski")));
  EXPECT_EQ(same_file(a, m.path("A.SKI")), fs_case_insensitive());
}

}  // namespace
}  // namespace tessaro

namespace tessaro {
namespace {

TEST(EntryModel, LoadModelReadsTheSkeletonAndCarriesTheChain) {
  Tree m;
  testing::SkiDesc ski;
  ski.bips = testing::figure_bips();
  ski.meshes = {testing::make_figure("body")};
  m.t.file("m/a.ski", testing::write_ski(ski));
  testing::BonDesc bon = testing::figure_skeleton();
  m.t.file("m/a.bon", testing::write_bon(bon));
  m.t.file("m/a.smd", testing::write_smd(testing::figure_manifest("a")));
  m.ecm("a.ecm", "a.smd", 1);

  Model model = load_model(m.path("a.ski"));
  // The source stays the file that was opened, although the configuration supplied the links.
  EXPECT_EQ(model.source_path, m.path("a.ski"));
  ASSERT_TRUE(model.skeleton);
  EXPECT_EQ(model.skeleton->bones.size(), bon.bones.size());
  ASSERT_TRUE(model.manifest);
  EXPECT_EQ(model.manifest->actions.size(), 2u);
  ASSERT_TRUE(model.ecm);
  EXPECT_EQ(model.ecm->gfx.size(), 1u);
  EXPECT_EQ(model.bon_path, m.path("a.bon"));
  EXPECT_EQ(pairs(model.warnings),
            (Pairs{{"info", "Открыт a.ski — модель собрана по связям из a.ecm (GFX-блоков: 1)."}}));

  // A skeleton that cannot be read: a warning after the entry's, no skeleton,
  // and the .bon still named.
  m.t.file("m/a.bon", "BONEDATA");
  std::string r = failure_of([&] { load_skeleton(m.path("a.bon")); });
  // Opening the configuration directly gives no notice, so the skeleton's warning stands alone.
  // The mesh still loads, because a damaged skeleton costs the animation and not the model.
  model = load_model(m.path("a.ecm"));
  EXPECT_FALSE(model.skeleton);
  EXPECT_EQ(model.bon_path, m.path("a.bon"));
  EXPECT_EQ(model.source_path, m.path("a.ecm"));
  EXPECT_EQ(pairs(model.warnings),
            (Pairs{{"warn", "Скелет .bon не разобран (" + r + ") — скин прямыми индексами."}}));
  EXPECT_EQ(model.meshes.size(), 1u);
}

}  // namespace
}  // namespace tessaro

namespace tessaro {
namespace {

TEST(DemoModel, EveryEntryOpensTheWholeAnimatedModel) {
  TempTree t("demo");
  testing::write_demo(t.path("demo"));
  for (const char* entry : {"demo.ski", "demo.smd", "demo.ecm"}) {
    Model m = load_model(t.path(std::string("demo/") + entry));
    ASSERT_TRUE(m.skeleton && m.manifest && m.ecm) << entry;
    EXPECT_EQ(m.ecm->gfx.size(), 1u);
    Animator a(*m.skeleton, &*m.manifest);
    ASSERT_EQ(a.actions().size(), 3u);
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(a.set_action(i)) << a.actions()[size_t(i)].error;
      EXPECT_GT(a.frame_count(), 1);
      // The palette is copied before the frame changes, since the comparison needs both states.
      const std::vector<Mat4f> first = a.palette();
      // This is an integer division, so a clip of fewer than four frames would ask for frame 0.
      a.set_frame(double(a.frame_count() / 4));
      EXPECT_NE(a.palette(), first) << a.actions()[size_t(i)].name;  // it moves
    }
    // The idle sway stays closest to the rest pose.
    EXPECT_LT(a.pose_deviation(0, 15), a.pose_deviation(1, 7));
  }
}

}  // namespace
}  // namespace tessaro
