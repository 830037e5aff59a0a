/*
 * Tests how a model is put together from a .ski file and the textures around it. The separate
 * steps come first: the alpha mode from the material, the search for a texture file and the
 * bounding box. Then load_model runs over files written into a temporary tree, and the tests
 * compare meshes, shared images, counts, warnings and printed lines. A texture that cannot be used
 * costs a mesh its image but not the load, whereas a missing or cut .ski throws to the caller.
 */
#include "scene/model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "formats/error.h"
#include "platform/fs.h"
#include "support/scene_writer.h"
#include "support/texture_writer.h"
#include "support/writer.h"

namespace tessaro {
namespace {

using testing::SkiDesc;
using testing::SkiMaterialDesc;
using testing::TempTree;

// White diffuse with a chosen alpha, since alpha and the two-sided flag are what the load tests
// look at.
SkiMaterialDesc material(float alpha, bool two_sided = false) {
  SkiMaterialDesc m;
  m.diffuse = {1, 1, 1, alpha};
  m.two_sided = two_sided;
  return m;
}

// The path relative to the tree's root, with '/' separators.
std::string rel(const TempTree& t, const std::string& p) {
  // An empty path means "not found" and stays empty. Any other path must lie inside the tree,
  // because the root and one separator are cut off by length alone.
  if (p.empty()) return "";
  std::string r = p.substr(t.root().size() + 1);
  for (char& c : r)
    if (c == '\\') c = '/';
  return r;
}

TEST(ClassifyAlpha, DiffuseAlphaAloneDecides) {
  struct Case {
    float alpha;
    const char* want;
  };
  // The limit itself belongs to the opaque side: 0.999 is opaque and 0.9985 is blended. A null
  // material counts as opaque.
  const Case cases[] = {{0.9985f, "blend"}, {0.999f, "opaque"}, {1.0f, "opaque"}, {0.0f, "blend"}};
  for (const Case& c : cases) {
    Material m;
    m.diffuse_alpha = c.alpha;
    EXPECT_EQ(classify_alpha(&m), c.want) << c.alpha;
  }
  EXPECT_EQ(classify_alpha(nullptr), "opaque");
}

TEST(ResolveTexture, LookupOrderAndCaseFallback) {
  struct Case {
    const char* what;
    std::string name;
    std::vector<std::string> files;  // relative to the .ski's folder
    std::string want;                // relative to the tree root, "" for none
  };
  // The order shown is: in textures the name as given, then its stem with .dds, .png and .tga;
  // after that, beside the .ski, the name as given, then .dds and .png. That makes a.dds beside
  // the file the sixth try and a.png the seventh. The last component of the name is the one
  // searched for, so a file in sub is not found through "sub/b.dds".
  const std::vector<Case> cases = {
      {"textures first", "a.tga", {"textures/a.tga", "textures/a.dds", "a.tga"}, "m/textures/a.tga"},
      {"stem.dds in textures", "a.tga", {"textures/a.dds", "textures/a.png", "a.tga"}, "m/textures/a.dds"},
      {"stem.png in textures", "a.bmp", {"textures/a.png", "textures/a.tga"}, "m/textures/a.png"},
      {"textures beats beside", "x.png", {"textures/x.tga", "x.png"}, "m/textures/x.tga"},
      {"beside, as named", "a.bmp", {"a.bmp", "a.dds"}, "m/a.bmp"},
      {"sixth attempt", "a.tga", {"a.dds", "a.png"}, "m/a.dds"},
      {"seventh attempt", "a.tga", {"a.png"}, "m/a.png"},
      {"extension kept first", "a.b.dds", {"a.dds", "a.b.dds"}, "m/a.b.dds"},
      {"only the last extension goes", "a.b.tga", {"a.dds", "a.b.dds"}, "m/a.b.dds"},
      {"folder part never used", "C:\\game\\models\\sub/b.dds", {"sub/b.dds"}, ""},
      {"surrounding space trimmed", "  d\\c.dds ", {"c.dds"}, "m/c.dds"},
      {"nothing", "a.tga", {"b.tga"}, ""},
      {"empty name", "", {"textures/.dds"}, ""},
      {"a folder is not a file", "a.dds", {"a.dds/x"}, ""},
  };
  for (const Case& c : cases) {
    // A new tree for each case, so that files of an earlier case cannot satisfy this lookup.
    TempTree t("tex_lookup");
    const std::string ski = t.file("m/m.ski");
    for (const std::string& f : c.files) t.file("m/" + f);
    EXPECT_EQ(rel(t, resolve_texture(c.name, ski)), c.want) << c.what;
  }
}

TEST(ResolveTexture, CaseRuleReturnsTheNameOnDisk) {
  // A Windows client tree: the name's case differs from the files'.
  struct Case {
    const char* what;
    std::string name;
    std::vector<std::string> files;
    std::string want;
  };
  // The result carries the spelling on disk and not the one asked for, since a case-sensitive
  // system can open nothing else. When two files differ just in case, the exact match is taken.
  const std::vector<Case> cases = {
      {"upper-case extension, folder part",
       "Models\\Hero\\Stone.DDS",
       {"textures/stone.dds"},
       "m/textures/stone.dds"},
      {"capitalised textures folder", "a.dds", {"Textures/A.DDS"}, "m/Textures/A.DDS"},
      {"stem variant in other case", "Wall.tga", {"WALL.dds"}, "m/WALL.dds"},
      {"Cyrillic", "Камень.dds", {"textures/камень.DDS"}, "m/textures/камень.DDS"},
      {"exact name wins", "a.dds", {"textures/a.dds", "textures/A.dds"}, "m/textures/a.dds"},
  };
  for (const Case& c : cases) {
    TempTree t("tex_case");
    const std::string ski = t.file("m/m.ski");
    for (const std::string& f : c.files) t.file("m/" + f);
    // On such a disk the two files of the last case are one and the returned spelling may differ,
    // so the test asks no more than that something is found.
    if (fs_case_insensitive()) {
      EXPECT_NE(resolve_texture(c.name, ski), "") << c.what;
    } else {
      EXPECT_EQ(rel(t, resolve_texture(c.name, ski)), c.want) << c.what;
    }
  }
}

TEST(ResolveTexture, EachFolderListedOnceForManyLookups) {
  TempTree t("tex_cache");
  const std::string ski = t.file("m/m.ski");
  t.file("m/textures/other.dds");
  DirCache cache;
  // None of the 20 names exists, so every attempt in both folders fails, which is where a lookup
  // without the shared cache would list the folders again and again.
  for (int i = 0; i < 20; ++i) resolve_texture("Missing" + std::to_string(i) + ".TGA", ski, &cache);
  EXPECT_LE(cache.listings(), 2u);  // the model folder and its textures folder
}

TEST(Aabb, EmptyMeshListGivesTheUnitBox) {
  Model m;
  // With no vertices the box falls back to -1..1 on each axis, so centre and radius stay usable
  // for a camera. The radius is half the diagonal: sqrt(1 + 1 + 1).
  std::tie(m.aabb_min, m.aabb_max) = aabb({});
  EXPECT_EQ(m.aabb_min, (std::array<float, 3>{-1, -1, -1}));
  EXPECT_EQ(m.aabb_max, (std::array<float, 3>{1, 1, 1}));
  EXPECT_EQ(m.center(), (std::array<double, 3>{0, 0, 0}));
  EXPECT_DOUBLE_EQ(m.radius(), std::sqrt(3.0));
  // Meshes without vertices do not count; the others do.
  MeshData empty, one;
  // Two vertices, (1, -2, 3) and (-4, 5, 0.5). Minimum and maximum are taken per axis, so neither
  // corner of the box has to be a vertex.
  one.positions = {1, -2, 3, -4, 5, 0.5f};
  const auto [lo, hi] = aabb({empty, one});
  EXPECT_EQ(lo, (std::array<float, 3>{-4, -2, 0.5f}));
  EXPECT_EQ(hi, (std::array<float, 3>{1, 5, 3}));
}

// A NaN first vertex once made the box, and the camera's target and radius,
// NaN: a blank view without a word. Non-finite vertices stay out of the box
// and the load says so.
TEST(Aabb, NonFiniteVerticesStayOutOfTheBox) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  MeshData m;
  // Four vertices, of which the first and the third are damaged. One bad component drops the whole
  // vertex: if their z of 0 counted, the lower corner would have z = 0 instead of 0.5.
  m.positions = {nan, 0, 0, 1, 2, 3, -1, inf, 0, -2, -1, 0.5f};
  size_t skipped = 0;
  const auto [lo, hi] = aabb({m}, &skipped);
  EXPECT_EQ(skipped, 2u);
  EXPECT_EQ(lo, (std::array<float, 3>{-2, -1, 0.5f}));
  EXPECT_EQ(hi, (std::array<float, 3>{1, 2, 3}));
  MeshData all_bad;
  all_bad.positions = {nan, nan, nan};
  // When every vertex is dropped the result is the same unit box as for an empty list.
  EXPECT_EQ(aabb({all_bad}).first, (std::array<float, 3>{-1, -1, -1}));

  TempTree t("model_nan");
  SkiDesc d;
  d.meshes.push_back(testing::make_box("box", {0, 0, 0}, {1, 1, 1}, false));
  // One damaged vertex in an otherwise sound box: the load goes on and its warning counts 1.
  d.meshes[0].vertices[0].pos = {nan, 0, 0};
  const Model model = load_model(t.file("m.ski", testing::write_ski(d)));
  EXPECT_TRUE(std::isfinite(model.radius()));
  ASSERT_FALSE(model.warnings.empty());
  // Looks at the last warning because others, such as the one about a missing skeleton, may come
  // before it.
  EXPECT_EQ(model.warnings.back().text,
            "Вершин с нечисловыми координатами: 1 — рамка модели и камера строятся без них.");
}

TEST(LoadModel, AssemblesMeshesTexturesAndBox) {
  if (fs_case_insensitive()) GTEST_SKIP() << "expects texture names as found on a case-sensitive disk";
  TempTree t("model_full");
  const Image tex = testing::pattern_image(8, 4);
  t.file("m/textures/body.png", testing::png(tex));
  t.file("m/head.dds", testing::dds_packed(tex, testing::DdsLayout::A8R8G8B8));
  t.file("m/textures/broken.dds", "DDS garbage");

  SkiDesc d;
  d.bips = testing::figure_bips();
  // One name for each outcome: found through another extension and case, found beside the .ski,
  // found but undecodable, and not found.
  d.textures = {"Body.TGA", "head.tga", "broken.dds", "absent.dds"};
  d.materials = {material(1.0f, true), material(0.5f)};
  // Box arguments start with centre and half extents; the last two are the indices of texture and
  // material.
  d.meshes.push_back(testing::make_box("body", {0, 0, 0}, {1, 2, 3}, true, 1, 0, 0));
  d.meshes.push_back(testing::make_box("head", {0, 5, 0}, {0.5f, 0.5f, 0.5f}, true, 0, 1, 1));
  d.meshes.push_back(testing::make_box("broken", {0, 0, 0}, {0.1f, 0.1f, 0.1f}, true, 0, 2, 7));
  d.meshes.push_back(testing::make_box("sword", {4, 0, 0}, {0.5f, 0.5f, 0.5f}, false, 0, 3, 0));
  // The sword is written without skin, so it hangs rigidly on this one bone.
  d.meshes.back().bone = 3;
  const std::string ski = t.file("m/m.ski", testing::write_ski(d));

  ::testing::internal::CaptureStdout();
  // Standard output is captured because a failed decode is printed there and does not enter
  // m.warnings.
  const Model m = load_model(ski);
  const std::string out = ::testing::internal::GetCapturedStdout();

  EXPECT_EQ(m.source_path, ski);
  EXPECT_EQ(m.ski_path, ski);
  EXPECT_EQ(m.bon_path, "");
  EXPECT_FALSE(m.skeleton);
  // A bare mesh without a skeleton beside it: entry resolution warns once.
  ASSERT_EQ(m.warnings.size(), 1u);
  EXPECT_EQ(m.warnings[0].text, "Скелет .bon не найден рядом (m.bon) — скин мапится прямыми индексами.");
  ASSERT_EQ(m.meshes.size(), 4u);

  struct Want {
    const char* name;
    const char* tex_path;
    bool decoded;
    const char* alpha_mode;
    bool two_sided;
    float diffuse_alpha;
    int mesh_type;
    int64_t rigid_bone;
  };
  // A file that is found but not decoded keeps its tex_path and has no image, while a missing one
  // has an empty path. A material index out of range gives the defaults: opaque, one-sided, alpha
  // 1.
  const Want want[] = {
      {"body", "m/textures/body.png", true, "opaque", true, 1.0f, 0, -1},
      {"head", "m/head.dds", true, "blend", false, 0.5f, 0, -1},
      {"broken", "m/textures/broken.dds", false, "opaque", false, 1.0f, 0, -1},  // material 7 does not exist
      {"sword", "", false, "opaque", true, 1.0f, 1, 3},
  };
  for (size_t i = 0; i < 4; ++i) {
    const MeshData& md = m.meshes[i];
    const Want& w = want[i];
    EXPECT_EQ(md.name, w.name);
    EXPECT_EQ(rel(t, md.tex_path), w.tex_path) << w.name;
    EXPECT_EQ(md.tex_rgba != nullptr, w.decoded) << w.name;
    EXPECT_EQ(md.alpha_mode, w.alpha_mode) << w.name;
    EXPECT_EQ(md.two_sided, w.two_sided) << w.name;
    EXPECT_FLOAT_EQ(md.diffuse_alpha, w.diffuse_alpha) << w.name;
    EXPECT_EQ(md.mesh_type, w.mesh_type) << w.name;
    EXPECT_EQ(md.rigid_bone, w.rigid_bone) << w.name;
    // Four vertices for each of the six faces make 24, and two triangles per face make 12.
    EXPECT_EQ(md.vertex_count(), 24u) << w.name;
    EXPECT_EQ(md.triangle_count(), 12u) << w.name;
    // A skinned mesh stores four bone indices per vertex, 24 * 4 = 96; a rigid one stores none and
    // uses rigid_bone.
    EXPECT_EQ(md.bone_indices.size(), w.mesh_type == 0 ? 96u : 0u) << w.name;
  }
  EXPECT_EQ(m.meshes[0].tex_name, "Body.TGA");
  ASSERT_TRUE(m.meshes[0].tex_rgba);
  // PNG and DDS of the same picture must decode to the same RGBA bytes.
  EXPECT_EQ(m.meshes[0].tex_rgba->rgba, tex.rgba);
  EXPECT_EQ(m.meshes[1].tex_rgba->rgba, tex.rgba);

  // Engine (x, y, z) -> viewer (-z, x, y): the body box spans x +-1, y +-2,
  // z +-3; the sword reaches x = 4.5; the head y = 5.5.
  EXPECT_EQ(m.aabb_min, (std::array<float, 3>{-3, -1, -2}));
  EXPECT_EQ(m.aabb_max, (std::array<float, 3>{3, 4.5f, 5.5f}));
  // Totals over the four boxes: 4 * 24 vertices and 4 * 12 triangles.
  EXPECT_EQ(m.vertex_count(), 96u);
  EXPECT_EQ(m.triangle_count(), 48u);

  // The damaged texture printed one line, the missing one none.
  EXPECT_EQ(out.find("[DDS] не декодировано '"), 0u) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  EXPECT_NE(out.find("broken.dds': FormatError('DDS: "), std::string::npos) << out;
}

// Meshes naming one texture file share one decoded image (each keeps its own
// row); all the images of a load together stay within the load's budget,
// judged from each header before decoding.
TEST(LoadModel, MeshesShareATextureFileAndTheLoadHasATextureBudget) {
  TempTree t("model_tex_budget");
  const Image tex = testing::pattern_image(8, 4);
  // The three files hold the same picture, so sharing by content instead of by file would show up
  // below.
  for (const char* name : {"m/a.png", "m/b.png", "m/c.png"}) t.file(name, testing::png(tex));
  SkiDesc d;
  d.bips = testing::figure_bips();
  d.textures = {"a.png", "b.png", "c.png"};
  // Meshes 0, 1 and 4 use a.png, mesh 2 uses b.png and mesh 3 uses c.png.
  const uint32_t tex_of[] = {0, 0, 1, 2, 0};
  for (uint32_t i = 0; i < 5; ++i)
    d.meshes.push_back(
        testing::make_box("m" + std::to_string(i), {0, 0, 0}, {1, 1, 1}, true, 0, tex_of[i], 0));
  const std::string ski = t.file("m/m.ski", testing::write_ski(d));
  ModelLoadLimits limits;
  // One image takes 8 * 4 * 4 = 128 bytes, so 256 has room for a.png and b.png and leaves 0 for
  // c.png.
  limits.texture_bytes = 2 * tex.rgba.size();

  ::testing::internal::CaptureStdout();
  const Model m = load_model(ski, limits);
  const std::string out = ::testing::internal::GetCapturedStdout();

  ASSERT_EQ(m.meshes.size(), 5u);
  ASSERT_TRUE(m.meshes[0].tex_rgba);
  // Pointers are compared because equal pixels would not prove that the image is shared. Mesh 4
  // comes after the budget is used up and still gets its texture, since a shared image is not
  // charged again.
  EXPECT_EQ(m.meshes[0].tex_rgba.get(), m.meshes[1].tex_rgba.get());
  EXPECT_EQ(m.meshes[0].tex_rgba.get(), m.meshes[4].tex_rgba.get());
  EXPECT_EQ(m.meshes[0].tex_rgba->rgba, tex.rgba);
  ASSERT_TRUE(m.meshes[2].tex_rgba);
  // Same pixels but another file, so another image.
  EXPECT_NE(m.meshes[2].tex_rgba.get(), m.meshes[0].tex_rgba.get());
  EXPECT_FALSE(m.meshes[3].tex_rgba);
  // The path is kept for every mesh, including the one whose image was refused.
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(last_component(m.meshes[i].tex_path), d.textures[tex_of[i]]);
  EXPECT_EQ(out, "[DDS] не декодировано '" + m.meshes[3].tex_path +
                     "': FormatError('PNG: 8x4 would take 128 bytes decoded, more than the 0 left of 256 for "
                     "the whole model')\n");
}

TEST(LoadModel, CountsWholeTrianglesAndEmptyMeshes) {
  TempTree t("model_counts");
  SkiDesc d;
  testing::SkiMeshDesc tri;
  tri.name = "tri";
  tri.skin = false;
  tri.vertices.resize(3);
  tri.vertices[1].pos = {1, 0, 0};
  tri.vertices[2].pos = {0, 1, 0};
  tri.indices = {0, 1, 2};
  // Triangles are counted by whole division, 4 / 3 = 1, so a leftover index adds none.
  tri.index_count_override = 4;  // one whole triangle; the fourth index is not stored
  testing::SkiMeshDesc none;
  none.name = "none";
  none.skin = false;
  d.meshes = {none, tri};
  const Model m = load_model(t.file("m.ski", testing::write_ski(d)));
  EXPECT_EQ(m.triangle_count(), 1u);
  EXPECT_EQ(m.vertex_count(), 3u);

  SkiDesc empty;
  // Meshes without vertices load normally, and the box falls back to the unit box.
  empty.meshes = {none, none};
  const Model e = load_model(t.file("e.ski", testing::write_ski(empty)));
  EXPECT_EQ(e.aabb_min, (std::array<float, 3>{-1, -1, -1}));
  EXPECT_DOUBLE_EQ(e.radius(), std::sqrt(3.0));
}

TEST(LoadModel, SkiFailuresReachTheCaller) {
  TempTree t("model_fail");
  // A missing file and a damaged one are told apart by exception type: IoError here, FormatError
  // for the .ski cut in half below.
  EXPECT_THROW(load_model(t.path("none.ski")), IoError);
  SkiDesc d;
  d.meshes.push_back(testing::make_box("b", {0, 0, 0}, {1, 1, 1}));
  const std::string bytes = testing::write_ski(d);
  EXPECT_THROW(load_model(t.file("cut.ski", bytes.substr(0, bytes.size() / 2))), FormatError);
}

}  // namespace
}  // namespace tessaro
