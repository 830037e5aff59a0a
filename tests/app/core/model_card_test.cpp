// The model card and the action list the main panel copies.
#include "app/core/model_card.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "i18n.h"
#include "scene/animator.h"
#include "scene/model.h"
#include "support/scene_writer.h"

namespace tessaro {
namespace {

using testing::one_bone_animator;
using testing::TempTree;

// Restores the interface language after a test that changes it.
struct LangScope {
  explicit LangScope(const char* lang) { set_lang(lang); }
  // The destructor sets "ru" whatever language was active before, so the tests that follow start
  // from Russian even when an expectation here fails.
  ~LangScope() { set_lang("ru"); }
};

TEST(StartAction, ActionListTextNamesEachClipFile) {
  TempTree t("panel_list");
  // The second action has 0 as its third value, which the start action cases label as no clip. Its
  // line with a1 is still expected, so the list covers actions that cannot be played.
  Animator anim = one_bone_animator(t, {{"站立", 0.1}, {"交谈", 0.2, 0}});
  // A tab parts the action name from its clip file, and a newline stands between entries but not
  // after the last.
  EXPECT_EQ(actions_text(&anim), "站立\ta0\n交谈\ta1");
  EXPECT_EQ(actions_text(nullptr), "");
}

// The ship of the card's layout example: four files but no .bon, one mesh.
Model ship() {
  Model m;
  m.source_path = "D:\\m\\ship\\ship.ecm";
  m.ski_path = "D:\\m\\ship\\ship.ski";
  // The .ecm and the manifest are optional parts of a model, so each is emplaced before its path
  // is set. The bon_path stays empty, which the card shows as "none".
  m.ecm.emplace();
  m.ecm->path = "D:\\m\\ship\\ship.ecm";
  m.manifest.emplace();
  m.manifest->filepath = "D:\\m\\ship\\ship.smd";
  MeshData md;
  // Three floats make a vertex and three indices a triangle, so these sizes give the card's 1 234
  // and 2 000. The values can stay zero because the card prints only the counts.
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
  // Russian picks the noun form by the number: 1 234 ends in 4 and takes "вершины", 2 000 and 0
  // take the genitive plural, 1 takes the singular "часть".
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
  Animator anim = one_bone_animator(t, {{"站立", 0.1}, {"跑", 0.2}});
  Model m;
  m.ski_path = "/x/hero.ski";  // no source path: the .ski names the model
  m.bon_path = "/x/hero.bon";
  MeshData bare;
  bare.positions = {0, 0, 0};
  m.meshes = {bare};
  // The effects come in as a count and a finished text, and the card only adds the heading. The
  // mesh has neither texture name nor path, hence "?" and "not found".
  EXPECT_EQ(model_card_text(&m, &anim, 2, "fx1\tHH_weapon\nfx2\tCC_head"),
            "Model: hero.ski\n\nModel files\n"
            "  .ecm  none\n  .smd  none\n  .ski  /x/hero.ski\n  .bon  /x/hero.bon\n\n"
            "  1 vertex · 0 triangles · 1 part · 0 bones\n\n"
            "Animation (2)\n站立\ta0\n跑\ta1\n\n"
            "Effects (2)\nfx1\tHH_weapon\nfx2\tCC_head\n\n"
            "Textures\n  ?\tnot found");
  // No meshes: no textures block; no actions: no animation block.
  m.meshes.clear();
  // With the optional blocks gone the counts line must come last, so comparing the text after the
  // final newline shows that nothing follows it.
  const std::string card = model_card_text(&m, nullptr);
  EXPECT_EQ(card.substr(card.rfind('\n') + 1), "  0 vertices · 0 triangles · 0 parts · 0 bones");
}

}  // namespace
}  // namespace tessaro
