// The main panel's texts, the start action and the pose measures, without a
// window; and --card, which prints the panel's model card.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/cli.h"
#include "app/panel_main.h"
#include "app/playback.h"
#include "app/ui_helpers.h"
#include "formats/bon.h"
#include "formats/smd.h"
#include "i18n.h"
#include "scene/animator.h"
#include "scene/model.h"
#include "support/anim_writer.h"
#include "support/demo_writer.h"
#include "support/scene_writer.h"
#include "support/writer.h"

namespace tessaro {
namespace {

using testing::TempTree;

// Restores the interface language after a test that changes it.
struct LangScope {
  explicit LangScope(const char* lang) { set_lang(lang); }
  // Goes back to "ru" whatever language was set before, so a scope nested in another would not
  // restore the outer one. Tests that open no scope, such as the one for bad arguments, expect
  // Russian texts.
  ~LangScope() { set_lang("ru"); }
};

// ---- start action ---------------------------------------------------------------
struct ActionSpec {
  std::string name;
  double deviation = 0.0;  // how far frame 0 lies from the rest pose
  uint32_t frames = 2;     // 0: no clip file at all
};

// A one-bone skeleton whose actions move the bone by `deviation` along
// engine X: with an identity rest pose the deviation is exactly that length.
Animator animator_with(const TempTree& t, const std::vector<ActionSpec>& specs) {
  testing::BonDesc bon;
  bon.bones.emplace_back();
  bon.bones.back().name = "root";
  const std::string bon_path = t.file("m/m.bon", testing::write_bon(bon));
  testing::SmdDesc smd;
  smd.bon = "m.bon";
  smd.ski = "m.ski";
  for (size_t i = 0; i < specs.size(); ++i) {
    // The clip's file name comes from the position in the list, so a0 belongs to the first action.
    // The expected indexes and file names in the tests rest on this.
    const std::string fname = "a" + std::to_string(i);
    smd.actions.push_back({specs[i].name, fname});
    // The action is already in the manifest at this point, so it keeps its index and is listed
    // although its clip does not exist on disk.
    if (specs[i].frames == 0) continue;
    testing::StckDesc clip;
    // The end is the index of the last frame, so 2 frames give 1. A count of 0 would wrap around
    // in unsigned arithmetic, but the check above has already skipped it.
    clip.end = specs[i].frames - 1;
    testing::StckGroupDesc g;
    g.bone = 0;
    // A single location key is enough whatever the frame count, as only the distance of frame 0
    // from the rest pose matters here.
    g.locs = {{float(specs[i].deviation), 0, 0}};
    g.rots = {testing::identity_slots()};
    clip.groups = {g};
    t.file("m/" + fname + ".stck", testing::write_stck(clip));
  }
  const Manifest manifest = load_manifest(t.file("m/m.smd", testing::write_smd(smd)));
  return Animator(load_skeleton(bon_path), &manifest);
}

TEST(StartAction, IdleNamesAreFavouredAndGesturesSkipped) {
  struct Case {
    const char* what;
    std::vector<ActionSpec> actions;
    int expected;
  };
  // The lowest key wins, the key being the deviation less 0.15 for an idle name. In the second row
  // idle_loop gets 0.30 - 0.15 = 0.15 and beats run at 0.20; in the third Stand_A gets 0.40 - 0.15
  // = 0.25 and loses to it. Gestures and one-frame clips are chosen only when nothing better is
  // there, and -1 means that no action has a clip.
  const std::vector<Case> cases = {
      {"a gesture loses despite its lower deviation", {{"站立", 0.30}, {"交谈", 0.20}}, 0},
      {"the idle bonus beats a lower deviation", {{"idle_loop", 0.30}, {"run", 0.20}}, 0},
      {"the bonus is 0.15, no more", {{"Stand_A", 0.40}, {"run", 0.20}}, 1},
      {"names are lower-cased before matching", {{"IDLE", 0.30}, {"run", 0.20}}, 0},
      {"equal keys keep list order", {{"a", 0.20}, {"b", 0.20}}, 0},
      {"among gestures only, the calmest", {{"交谈", 0.50}, {"伸手", 0.10}}, 1},
      {"one-frame clips are passed over", {{"pose", 0.0, 1}, {"walk", 0.5}}, 1},
      {"a lone one-frame hook pose is the fallback", {{"挂点", 0.0, 1}}, 0},
      {"no clip at all selects nothing", {{"a", 0.0, 0}, {"b", 0.0, 0}}, -1},
  };
  for (const Case& c : cases) {
    // Each case needs its own directory because the clip names repeat. The last case relies on
    // a0.stck and a1.stck being absent, and files left by an earlier case would give it clips to
    // select.
    TempTree t("panel_start");
    Animator anim = animator_with(t, c.actions);
    EXPECT_EQ(autoselect_action(anim), c.expected) << c.what;
    // The function both returns the index and makes that action current, so the two must agree,
    // also on -1. Selecting an action must not start playback.
    EXPECT_EQ(anim.current(), c.expected) << c.what;
    EXPECT_FALSE(anim.playing) << c.what;
  }
}

TEST(StartAction, ActionListTextNamesEachClipFile) {
  TempTree t("panel_list");
  // The second action has 0 frames and so no file, yet its name and file name are still listed.
  // Lines are joined by a newline with none at the end, and a null animator gives an empty text.
  Animator anim = animator_with(t, {{"站立", 0.1}, {"交谈", 0.2, 0}});
  EXPECT_EQ(actions_text(&anim), "站立\ta0\n交谈\ta1");
  EXPECT_EQ(actions_text(nullptr), "");
}

// ---- pose box and palette -------------------------------------------------------------
Mat4f translate(float x, float y, float z) { return {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z, 0, 0, 0, 1}; }

// Only the positions are filled in. A mesh made here counts as skinned until the caller sets
// mesh_type to 1, and it has no bone indices or weights of its own.
MeshData mesh_at(std::vector<float> positions) {
  MeshData md;
  md.positions = std::move(positions);
  return md;
}

TEST(PoseBox, SkinMeshesBlendTheirBonesAndRigidMeshesFollowTheirBone) {
  Model m;
  // Rigid, following bone 1.
  MeshData rigid = mesh_at({0, 0, 0});
  rigid.mesh_type = 1;
  rigid.rigid_bone = 1;
  // Skin, half bone 0 and half an index past the palette (the last entry);
  // the other two weights are 0.
  MeshData skin = mesh_at({1, 1, 1});
  skin.bone_indices = {0, 7, 0, 0};
  skin.bone_weights = {0.5f, 0.5f, 0, 0};
  // Rigid with no bone follows bone 0; an empty mesh adds nothing.
  MeshData loose = mesh_at({0, 0, -4});
  loose.mesh_type = 1;
  m.meshes = {rigid, skin, loose, MeshData{}};

  // These matrices are row-major, with the translation in entries 3, 7 and 11. The three offsets
  // differ in axis or length, so a vertex that follows the wrong bone changes the box.
  const std::vector<Mat4f> pal = {translate(0, 0, 0), translate(10, 0, 0), translate(0, 20, 0)};
  const PoseBox box = pose_aabb(m, pal);
  ASSERT_TRUE(box.finite());
  // rigid (10, 0, 0); skin 0.5 (1, 1, 1) + 0.5 (1, 21, 1) = (1, 11, 1); loose (0, 0, -4).
  EXPECT_EQ(box.lo, (std::array<double, 3>{0, 0, -4}));
  EXPECT_EQ(box.hi, (std::array<double, 3>{10, 11, 1}));

  // With an empty palette or no meshes there is nothing to measure, and the box comes back not
  // finite. A caller has to check finite() before it uses the corners.
  EXPECT_FALSE(pose_aabb(m, {}).finite());
  EXPECT_FALSE(pose_aabb(Model{}, pal).finite());
}

TEST(PoseBox, ACameraFitMeasuresTheFirstMiddleAndLastFrames) {
  struct Case {
    int64_t frames;
    std::vector<int64_t> measured;
  };
  // The middle frame is the count halved and rounded down, the last is the count less one, and
  // repeats are dropped. 30 frames give 0, 15 and 29; with 2 frames the middle and the last are
  // both 1, so it appears once.
  for (const Case& c : {Case{30, {0, 15, 29}}, Case{1, {0}}, Case{2, {0, 1}}, Case{3, {0, 1, 2}}})
    EXPECT_EQ(frames_to_measure(c.frames), c.measured) << c.frames;
}

TEST(PoseBox, MeasuringLeavesTheAnimatorOnItsFrame) {
  TempTree t("panel_measure");
  testing::BonDesc bon;
  bon.bones.emplace_back();
  bon.bones.back().name = "root";
  const std::string bon_path = t.file("m/m.bon", testing::write_bon(bon));
  testing::SmdDesc smd;
  smd.bon = "m.bon";
  smd.actions = {{"walk", "walk"}};
  // Frame k moves the bone k units along engine X (viewer Y).
  testing::StckDesc clip;
  // An inclusive end of 9 makes ten frames, and the loop below writes one location key for each of
  // them.
  clip.end = 9;
  testing::StckGroupDesc g;
  for (int k = 0; k < 10; ++k) g.locs.push_back({float(k), 0, 0});
  g.rots = {testing::identity_slots()};
  clip.groups = {g};
  t.file("m/walk.stck", testing::write_stck(clip));
  const Manifest manifest = load_manifest(t.file("m/m.smd", testing::write_smd(smd)));
  Animator anim(load_skeleton(bon_path), &manifest);
  ASSERT_TRUE(anim.set_action(0));
  // Frame 3 is not among the measured frames 0, 5 and 9, so an animator left on one of those would
  // be noticed. The action has to be set first, since the frame belongs to it.
  anim.set_frame(3);

  Model m;
  // This mesh has neither weights nor a bone, and it still moves with bone 0, the only one in the
  // skeleton.
  m.meshes = {mesh_at({0, 0, 0})};
  const PoseBox box = measure_pose(m, anim);
  // Frames 0, 5 and 9: the point spans 0 to 9 along the viewer's Y.
  EXPECT_DOUBLE_EQ(box.lo[1], 0.0);
  EXPECT_DOUBLE_EQ(box.hi[1], 9.0);
  EXPECT_DOUBLE_EQ(anim.frame(), 3.0);
  // The frame number alone does not prove that the pose was restored. The palette must be that of
  // frame 3 again too, or the next draw could show the last frame measured.
  EXPECT_EQ(pose_aabb(m, anim.palette()).hi[1], 3.0);
}

TEST(Palette, UploadFillsTheUniformWithThePaletteThenIdentities) {
  Skeleton s;
  Bone b;
  b.name = "b";
  b.m2raw = testing::stored_matrix(Matrix::Translation({1, 2, 4}));
  s.bones = {b, b};
  const Animator anim(s);
  // Four slots of 16 floats for a skeleton of two bones, so two slots are left over for the
  // padding checked below.
  const std::vector<float> data = palette_upload_data(anim, 4);
  ASSERT_EQ(data.size(), 64u);
  // Column-major: each bone's translation in entries 12 to 14.
  for (int i = 0; i < 2; ++i) {
    // The palette is row-major and the upload column-major, so row and column swap places: the X
    // translation in entry 3 of the palette lands in entry 12 of the upload.
    const Mat4f& p = anim.palette()[size_t(i)];
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) EXPECT_EQ(data[size_t(16 * i + 4 * c + r)], p[size_t(4 * r + c)]);
    // Engine (1, 2, 4) is (-4, 1, 2) in the viewer basis.
    EXPECT_EQ(data[size_t(16 * i + 12)], -4.0f);
    EXPECT_EQ(data[size_t(16 * i + 13)], 1.0f);
    EXPECT_EQ(data[size_t(16 * i + 14)], 2.0f);
  }
  // Entries 0, 5, 10 and 15 form the diagonal, so the unused slots hold identity matrices, which
  // leave a vertex where it is.
  for (int i = 2; i < 4; ++i)
    for (int k = 0; k < 16; ++k) EXPECT_EQ(data[size_t(16 * i + k)], k % 5 == 0 ? 1.0f : 0.0f);
  // The second argument fixes the size even when the skeleton has more bones: one slot for two
  // bones gives 16 floats, and zero slots give none.
  EXPECT_EQ(palette_upload_data(anim, 1).size(), 16u);
  EXPECT_TRUE(palette_upload_data(anim, 0).empty());
}

// ---- texts ------------------------------------------------------------------------------
// The ship of the card's layout example: four files but no .bon, one mesh.
Model ship() {
  Model m;
  m.source_path = "D:\\m\\ship\\ship.ecm";
  m.ski_path = "D:\\m\\ship\\ship.ski";
  m.ecm.emplace();
  m.ecm->path = "D:\\m\\ship\\ship.ecm";
  m.manifest.emplace();
  m.manifest->filepath = "D:\\m\\ship\\ship.smd";
  MeshData md;
  // Three floats make a vertex and three indices a triangle, so the card counts 1234 and 2000.
  // Both pass a thousand, which brings out the digit grouping.
  md.positions.assign(1234 * 3, 0.0f);
  md.indices.assign(2000 * 3, 0);
  md.tex_name = "ship.dds";
  md.tex_path = "D:\\m\\ship\\textures\\ship.dds";
  m.meshes = {md};
  return m;
}

TEST(ModelCard, LaidOutAsTheAddOnExpectsInBothLanguages) {
  const Model m = ship();
  {
    LangScope en("en");
    EXPECT_EQ(model_card_text(&m, nullptr),
              "Model: ship.ecm\n\nModel files\n"
              "  .ecm  D:\\m\\ship\\ship.ecm\n  .smd  D:\\m\\ship\\ship.smd\n"
              "  .ski  D:\\m\\ship\\ship.ski\n  .bon  none\n\n"
              "  1 234 vertices · 2 000 triangles · 1 part · 0 bones\n\n"
              "Textures\n  ship.dds\tD:\\m\\ship\\textures\\ship.dds");
  }
  LangScope ru("ru");
  // Russian noun forms follow the last digits: 1 234 ends in 4 and takes "вершины", 2 000 takes
  // "треугольников", 1 takes "часть" and 0 takes "костей".
  EXPECT_EQ(model_card_text(&m, nullptr),
            "Модель: ship.ecm\n\nФайлы модели\n"
            "  .ecm  D:\\m\\ship\\ship.ecm\n  .smd  D:\\m\\ship\\ship.smd\n"
            "  .ski  D:\\m\\ship\\ship.ski\n  .bon  нет\n\n"
            "  1 234 вершины · 2 000 треугольников · 1 часть · 0 костей\n\n"
            "Текстуры\n  ship.dds\tD:\\m\\ship\\textures\\ship.dds");
  EXPECT_EQ(model_card_text(nullptr, nullptr), "");
}

TEST(ModelCard, ActionsEffectsAndMissingTexturesInTheirPlaces) {
  LangScope en("en");
  TempTree t("panel_card");
  Animator anim = animator_with(t, {{"站立", 0.1}, {"跑", 0.2}});
  Model m;
  m.ski_path = "/x/hero.ski";  // no source path: the .ski names the model
  m.bon_path = "/x/hero.bon";
  MeshData bare = mesh_at({0, 0, 0});
  m.meshes = {bare};
  // The animator has one bone but the card says 0, because bones are counted from the model. The
  // effects come in ready-made, as a number for the heading and the lines below it.
  EXPECT_EQ(model_card_text(&m, &anim, 2, "fx1\tHH_weapon\nfx2\tCC_head"),
            "Model: hero.ski\n\nModel files\n"
            "  .ecm  none\n  .smd  none\n  .ski  /x/hero.ski\n  .bon  /x/hero.bon\n\n"
            "  1 vertex · 0 triangles · 1 part · 0 bones\n\n"
            "Animation (2)\n站立\ta0\n跑\ta1\n\n"
            "Effects (2)\nfx1\tHH_weapon\nfx2\tCC_head\n\n"
            "Textures\n  ?\tnot found");
  // No meshes: no textures block; no actions: no animation block.
  m.meshes.clear();
  const std::string card = model_card_text(&m, nullptr);
  // The text after the last newline is the line of counts, which shows that no further block
  // follows it.
  EXPECT_EQ(card.substr(card.rfind('\n') + 1), "  0 vertices · 0 triangles · 0 parts · 0 bones");
}

TEST(Diagnostics, ListedByRankAndCopiedInTheOrderAdded) {
  const std::vector<Diagnostic> diags = {
      {"info", "i"}, {"error", "e1"}, {"warn", "w"}, {"debug", "d"}, {"error", "e2"}};
  std::vector<std::string> order;
  // The list holds pointers, so the diagnostics must outlive it. Entries of equal rank keep the
  // order in which they were added, here e1 before e2.
  for (const Diagnostic* d : diags_by_rank(diags)) order.push_back(d->text);
  EXPECT_EQ(order, (std::vector<std::string>{"e1", "e2", "w", "i", "d"}));
  EXPECT_EQ(diag_log_text(diags), "[INFO] i\n[ERROR] e1\n[WARN] w\n[DEBUG] d\n[ERROR] e2");
  EXPECT_EQ(diag_log_text({}), "");

  struct Case {
    std::vector<Diagnostic> diags;
    std::string worst;
  };
  // The result does not go below "info": a list with info and debug entries gives it, and so does
  // an empty list.
  for (const Case& c : {Case{diags, "error"}, Case{{{"info", "a"}, {"warn", "b"}}, "warn"},
                        Case{{{"info", "a"}, {"debug", "b"}}, "info"}, Case{{}, "info"}})
    EXPECT_EQ(worst_level(c.diags), c.worst);

  // The height is not proportional to the count: 2 entries take 56, while 20 take 240 and not 560.
  EXPECT_EQ(diag_list_height(20), 240.0f);
  EXPECT_EQ(diag_list_height(2), 56.0f);
}

TEST(Levels, ColoursIconsAndRanks) {
  EXPECT_EQ(diag_color("error"), (std::array<float, 4>{1.0f, 0.42f, 0.38f, 1.0f}));
  EXPECT_EQ(diag_color("warn"), (std::array<float, 4>{1.0f, 0.8f, 0.3f, 1.0f}));
  // An unknown level is no error: it gets the colour of info, a bullet and rank 3.
  EXPECT_EQ(diag_color("other"), diag_color("info"));
  EXPECT_STREQ(diag_icon("error"), "✖");
  EXPECT_STREQ(diag_icon("warn"), "▲");
  EXPECT_STREQ(diag_icon("other"), "•");
  EXPECT_EQ(diag_rank("other"), 3);
}

TEST(Toast, LivesOnePointEightSecondsAndIsReplacedAtOnce) {
  Toast toast;
  EXPECT_FALSE(toast.visible(0.0));  // initially empty, set at -10 s
  toast.set("one", 1.0);
  EXPECT_TRUE(toast.visible(2.8));
  EXPECT_FALSE(toast.visible(2.9));
  // A new text restarts the time. The first toast would have ended at 2.8, but the second, set at
  // 2.0, is still visible at 3.7. An empty text is not visible even at the moment it is set.
  toast.set("two", 2.0);
  EXPECT_EQ(toast.text, "two");
  EXPECT_TRUE(toast.visible(3.7));
  toast.set("", 4.0);
  EXPECT_FALSE(toast.visible(4.0));

  LangScope en("en");
  EXPECT_EQ(copied_text("ship.ski"), "Copied: ship.ski");
  EXPECT_EQ(copied_text(""), "Copied");
  EXPECT_EQ(with_id("Model", "sec.model"), "Model###sec.model");
}

// ---- --card -----------------------------------------------------------------------------
struct ToolRun {
  int rc;
  std::string out;
  std::string err;
};

ToolRun run_card(const std::vector<std::string>& args) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const int rc = cli_card(args);
  // Each capture must be ended before the next run, as GoogleTest allows only one per stream at a
  // time.
  std::string out = ::testing::internal::GetCapturedStdout();
  std::string err = ::testing::internal::GetCapturedStderr();
  // Undoes the effect of a --lang argument, so that later runs without one print Russian again.
  set_lang("ru");
  return {rc, out, err};
}

TEST(CardTool, PrintsTheDemoModelsCardInEitherLanguage) {
  TempTree t("panel_cardtool");
  const std::string dir = t.dir("demo");
  const std::string ski = testing::write_demo(dir);
  const std::string files = "  .ecm  " + dir + "/demo.ecm\n  .smd  " + dir + "/demo.smd\n  .ski  " + ski +
                            "\n  .bon  " + dir + "/demo.bon\n\n";
  // Clip names are printed as the manifest stores them, with or without the .stck extension.
  const std::string actions = "站立\tfigure_idle\n行走\tfigure_walk.stck\n呼吸\tfigure_breath\n\n";
  // The left column keeps the texture name as stored in the model, backslash included, and the
  // right one shows the file found for it on disk.
  const std::string textures = "  Textures\\demo_body.dds\t" + dir + "/textures/demo_body.dds\n" +
                               "  Textures\\demo_cape.dds\t" + dir + "/textures/demo_cape.dds\n";
  struct Case {
    const char* lang;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"en", "Model: demo.ski\n\nModel files\n" + files +
                 "  148 vertices · 74 triangles · 2 parts · 7 bones\n\nAnimation (3)\n" + actions +
                 "Textures\n" + textures},
      {"ru", "Модель: demo.ski\n\nФайлы модели\n" + files +
                 "  148 вершин · 74 треугольника · 2 части · 7 костей\n\nАнимация (3)\n" + actions +
                 "Текстуры\n" + textures},
  };
  for (const Case& c : cases) {
    const ToolRun r = run_card({"--lang", c.lang, ski});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, c.expected) << c.lang;
  }
  // The tool prints the very text the panel copies.
  LangScope en("en");
  // card_for_path returns the card without a final newline, and the tool adds it. It takes the
  // current language, hence the scope above, which also resets the language after the app_main
  // call below.
  EXPECT_EQ(card_for_path(ski) + "\n", cases[0].expected);

  // And the program's command line reaches it.
  std::string a0 = "tessaro", a1 = "--card", a2 = "--lang", a3 = "en", a4 = ski;
  // The arguments are named strings because argv needs writable characters that outlive the call.
  // The closing null is not part of the count of 5.
  char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), nullptr};
  ::testing::internal::CaptureStdout();
  const int rc = app_main(5, argv);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(out, cases[0].expected);
}

TEST(CardTool, BadArgumentsAndUnreadableModels) {
  TempTree t("panel_cardbad");
  const std::string missing = t.path("nope.ski");
  const ToolRun gone = run_card({missing});
  EXPECT_EQ(gone.rc, 1);
  EXPECT_EQ(gone.out, "");
  // Searching backwards from position 0 tests for a prefix, so the reason after the colon may
  // vary. The message is in Russian as no --lang was given.
  EXPECT_EQ(gone.err.rfind("TESSARO: не загружено '" + missing + "': ", 0), 0u) << gone.err;
  // In order: no model, --lang without a value, an unknown language, two models and an unknown
  // option. Three of these name a file that does not exist and still return 2, not 1, so the
  // arguments are checked before a model is loaded.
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
