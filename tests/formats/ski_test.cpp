/*
 * Builds mesh files in memory, parses them and compares the result with values worked by hand. A
 * SkiDesc goes through write_ski to bytes, and SKI_Loader turns these, with an optional skeleton
 * for the bone lookup, into a SkiData; material blocks are also tested alone through
 * parse_material. Where a count exceeds the file, string and material lists end early, while a
 * broken header or mesh raises FormatError.
 */
#include "formats/ski.h"

#include <gtest/gtest.h>

#include "formats/error.h"
#include "support/writer.h"

namespace tessaro {
namespace {

using namespace tessaro::testing;

// Three weights serve four bips: the loader takes the fourth as what is missing from 1, so {1, 0,
// 0} leaves nothing for it.
SkiVertexDesc vert(std::array<float, 3> w, std::array<uint8_t, 4> bips, std::array<float, 3> pos = {1, 2, 3}) {
  SkiVertexDesc v;
  v.pos = pos;
  v.weights = w;
  v.bips = bips;
  v.normal = {0, 1, 0};
  v.uv = {0.25f, 0.75f};
  return v;
}

SkiMeshDesc one_vertex_mesh(const SkiVertexDesc& v, bool skin = true) {
  SkiMeshDesc m;
  m.name = "m";
  m.skin = skin;
  m.vertices = {v, v, v};
  m.indices = {0, 1, 2};
  return m;
}

Skeleton skeleton_of(std::vector<std::string> names) {
  Skeleton s;
  for (auto& n : names) {
    Bone b;
    b.name = n;
    s.bones.push_back(b);
  }
  return s;
}

SkiData parse(const SkiDesc& d, const Skeleton* sk = nullptr) {
  // The bytes die with this call while the tests go on reading the result, so SkiData has to own
  // its strings and arrays.
  std::string bytes = write_ski(d);
  return SKI_Loader(bytes, sk).parse();
}

TEST(Ski, ReadsHeaderNamesMaterialsAndBothMeshKinds) {
  SkiDesc d;
  d.version = 9;
  d.bips = {"Bip01", "Bip02"};
  d.textures = {"body.dds", "发型.tga"};
  SkiMaterialDesc opaque, glass;
  glass.diffuse = {1, 1, 1, 0.5f};
  glass.two_sided = true;
  d.materials = {opaque, glass};
  SkiMeshDesc rigid = make_box("刀", {0, 0, 0}, {1, 1, 1}, false);
  // Above the signed 32-bit range: it must come back as 4294967280, not as a negative number like
  // the -1 of skinned meshes.
  rigid.bone = 0xFFFFFFF0u;
  rigid.tex_index = 1;
  rigid.mat_index = 1;
  d.meshes = {rigid, make_box("body", {0, 0, 0}, {1, 2, 3}, true, 1)};  // rigid first: the writer reorders
  SkiData s = parse(d);
  EXPECT_EQ(s.ski_type, 9u);
  EXPECT_EQ(s.bips, d.bips);
  EXPECT_EQ(s.textures, d.textures);
  ASSERT_EQ(s.materials.size(), 2u);
  EXPECT_FALSE(s.materials[0].two_sided);
  EXPECT_FLOAT_EQ(s.materials[0].diffuse_alpha, 1.0f);
  EXPECT_TRUE(s.materials[1].two_sided);
  EXPECT_FLOAT_EQ(s.materials[1].diffuse_alpha, 0.5f);
  EXPECT_EQ(s.materials[1].raw.size(), 80u);
  ASSERT_EQ(s.meshes.size(), 2u);
  const Mesh& skin = s.meshes[0];
  EXPECT_EQ(skin.name, "body");
  EXPECT_EQ(skin.mesh_type, 0);
  EXPECT_EQ(skin.rigid_bone, -1);
  EXPECT_EQ(skin.tex_name, "body.dds");
  EXPECT_EQ(skin.vertex_count(), 24u);
  EXPECT_EQ(skin.triangle_count(), 12u);
  EXPECT_EQ(skin.bone_indices.size(), 24u * 4);
  EXPECT_EQ(skin.bone_indices[0], 1);
  EXPECT_FLOAT_EQ(skin.bone_weights[0], 1.0f);
  const Mesh& r = s.meshes[1];
  EXPECT_EQ(r.name, "刀");
  EXPECT_EQ(r.mesh_type, 1);
  EXPECT_EQ(r.rigid_bone, int64_t(0xFFFFFFF0u));
  EXPECT_EQ(r.tex_name, "发型.tga");
  EXPECT_TRUE(r.bone_indices.empty());
  EXPECT_TRUE(r.bone_weights.empty());
}

TEST(Ski, PositionsAndNormalsEnterTheViewerBasis) {
  SkiDesc d;
  SkiVertexDesc v = vert({1, 0, 0}, {0, 0, 0, 0});
  // The change of axes gives (-2, 0, 0), and scaling to unit length then gives (-1, 0, 0).
  v.normal = {0, 0, 2};
  SkiVertexDesc zero = v;
  // Dividing by this normal's length would give NaN; the loader puts (0, 0, 1) in its place.
  zero.normal = {0, 0, 0};
  SkiMeshDesc m = one_vertex_mesh(v, false);
  m.vertices = {v, zero, v};
  d.meshes = {m};
  SkiData s = parse(d);
  const Mesh& mesh = s.meshes[0];
  EXPECT_EQ(std::vector<float>(mesh.positions.begin(), mesh.positions.begin() + 3), (std::vector<float>{-3, 1, 2}));
  EXPECT_EQ(std::vector<float>(mesh.normals.begin(), mesh.normals.begin() + 3), (std::vector<float>{-1, 0, 0}));
  EXPECT_EQ(std::vector<float>(mesh.normals.begin() + 3, mesh.normals.begin() + 6), (std::vector<float>{0, 0, 1}));
  EXPECT_FLOAT_EQ(mesh.uvs[0], 0.25f);
  EXPECT_FLOAT_EQ(mesh.uvs[1], 0.75f);
}

// A slot loses its weight if its bip is unnamed or outside the list, and the rest are scaled to a
// sum of 1. Weights 0.7 and 0.5 imply a fourth of -0.2, which is discarded, leaving 0.7 / 1.2 and
// 0.5 / 1.2. If nothing is left, bone 0 gets weight 1. A name the skeleton lacks is treated
// differently: "nope" keeps its 0.25, on bone 0.
TEST(Ski, BoneSlotsFollowWeightsNamesAndSkeleton) {
  struct Case {
    const char* what;
    uint32_t version;
    std::vector<std::string> bips;
    bool with_skeleton;
    std::array<float, 3> w;
    std::array<uint8_t, 4> b;
    // Slots without weight point at bone 0 whatever the file stores: bips 2 and 3 of the first
    // case both become 0.
    std::array<int, 4> bones;
    std::array<float, 4> weights;
  } cases[] = {
      {"two weights renormalised", 9, {"A", "B", "C", "D"}, false, {0.7f, 0.5f, 0}, {0, 1, 2, 3}, {0, 1, 0, 0},
       {0.7f / 1.2f, 0.5f / 1.2f, 0, 0}},
      {"implied fourth weight", 9, {"A", "B", "C", "D"}, false, {0.2f, 0.3f, 0.1f}, {0, 1, 2, 3}, {0, 1, 2, 3},
       {0.2f, 0.3f, 0.1f, 0.4f}},
      {"only weighted bip unnamed", 9, {"A", ""}, false, {1, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}},
      {"bip index outside the names", 9, {"A"}, false, {0.5f, 0.5f, 0}, {0, 7, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}},
      {"names link to skeleton bones", 9, {"S2", "S0", "nope"}, true, {0.5f, 0.25f, 0.25f}, {0, 1, 2, 0}, {2, 0, 0, 0},
       {0.5f, 0.25f, 0.25f, 0}},
      {"version 8 picks skeleton bones by position", 8, {"ignored"}, true, {0.5f, 0.5f, 0}, {3, 1, 0, 0}, {2, 1, 0, 0},
       {0.5f, 0.5f, 0, 0}},
      {"version 8 without a skeleton", 8, {}, false, {0.5f, 0.5f, 0}, {3, 1, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}},
  };
  // Bone 3 repeats the name of bone 2: the first bone of a name wins.
  Skeleton sk = skeleton_of({"S0", "S1", "S2", "S2"});
  // In the version 8 case bip 3 picks skeleton bone 3, whose name S2 first occurs at bone 2, so 2
  // is expected.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SkiDesc d;
    d.version = c.version;
    d.bips = c.bips;
    d.meshes = {one_vertex_mesh(vert(c.w, c.b))};
    SkiData s = parse(d, c.with_skeleton ? &sk : nullptr);
    const Mesh& m = s.meshes[0];
    if (c.version < 9) {
      EXPECT_TRUE(s.bips.empty());
    }
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(m.bone_indices[k], c.bones[k]) << k;
      EXPECT_NEAR(m.bone_weights[k], c.weights[k], 1e-6) << k;
    }
  }
}

TEST(Ski, VersionsSelectTheLayout) {
  // Version 101: the second mesh starts right after the first mesh's tangents.
  SkiDesc d;
  d.version = 101;
  d.bips = {"A"};
  // Two meshes are needed here: if the first one's tangents were not skipped exactly, the second
  // name would be read from the wrong place.
  d.meshes = {make_box("a", {0, 0, 0}, {1, 1, 1}), make_box("b", {5, 0, 0}, {1, 1, 1})};
  SkiData s = parse(d);
  ASSERT_EQ(s.meshes.size(), 2u);
  EXPECT_EQ(s.meshes[1].name, "b");
  EXPECT_FLOAT_EQ(s.meshes[1].positions[1], 4.0f);  // engine x - 1 of the first vertex

  // An index count of 7 reads two triangles; a texture index equal to the
  // number of names gives no texture name.
  SkiDesc e;
  SkiMeshDesc m = one_vertex_mesh(vert({1, 0, 0}, {0, 0, 0, 0}));
  m.indices = {0, 1, 2, 2, 1, 0};
  m.index_count_override = 7;
  m.tex_index = 1;
  e.textures = {"t.dds"};
  e.meshes = {m};
  SkiData t = parse(e);
  // The change of basis mirrors the mesh, yet the corners of each triangle keep their stored
  // order.
  EXPECT_EQ(t.meshes[0].indices, (std::vector<uint32_t>{0, 1, 2, 2, 1, 0}));
  EXPECT_EQ(t.meshes[0].tex_name, "");
}

TEST(Ski, MaterialBlocksAtTheEndOfTheFileAndWithNames) {
  SkiMaterialDesc m;
  m.diffuse = {1, 1, 1, 0.25f};
  m.two_sided = true;
  std::string full = material_block(m);
  ASSERT_EQ(full.size(), 80u);
  struct Case {
    std::string block;
    bool two_sided;
    float alpha;
  } cases[] = {
      {full, true, 0.25f},
      {full.substr(0, 79), false, 0.25f},  // the flag byte is cut off
      {full.substr(0, 40), false, 1.0f},   // ends before the diffuse colour is complete
      {std::string(80, 'x'), false, 1.0f}, // no NUL at all
  };
  for (const auto& c : cases) {
    // Fields that are cut off fall back to opaque and one-sided, while raw keeps the block as
    // given, even a short one.
    Material mat = parse_material(c.block);
    EXPECT_EQ(mat.two_sided, c.two_sided);
    EXPECT_FLOAT_EQ(mat.diffuse_alpha, c.alpha);
    EXPECT_EQ(mat.raw, c.block);
  }
  // A named material: alpha and flag are found relative to the NUL.
  SkiMaterialDesc named = m;
  // Two characters before the NUL shift the later fields by two: the flag moves from byte 79 to
  // 81, the alpha stays inside the block.
  named.name = "ab";
  Material mat = parse_material(material_block(named).substr(0, 80));
  EXPECT_FLOAT_EQ(mat.diffuse_alpha, 0.25f);
  EXPECT_FALSE(mat.two_sided);  // its flag byte lies at 81, outside the 80 bytes read

  // Counts larger than the file: strings and materials stop at the end.
  SkiDesc d;
  d.textures = {"a.dds"};
  d.texture_count_override = 1000000;
  d.material_count_override = 0;
  SkiData s = parse(d);
  EXPECT_EQ(s.textures.size(), 1u);
  SkiDesc e;
  e.materials = {m};
  // Read as signed, this count would be negative; reserving 80 bytes for each entry would take 320
  // GB. The one stored material must still come back.
  e.material_count_override = 4000000000u;
  s = parse(e);
  EXPECT_EQ(s.materials.size(), 1u);
}

TEST(Ski, DamagedFilesFailWithAFormatError) {
  SkiDesc d;
  d.bips = {"A"};
  d.meshes = {make_box("a", {0, 0, 0}, {1, 1, 1})};
  std::string good = write_ski(d);
  std::vector<std::pair<const char*, std::string>> bad = {
      {"short header", good.substr(0, 100)},
      {"cut inside the vertices", good.substr(0, good.size() - 200)},
      {"cut inside the triangles", good.substr(0, good.size() - 3)},
  };
  SkiDesc more = d;
  // Unlike string and material lists, a mesh list that runs past the end of the file is an error.
  more.skin_count_override = 3;
  bad.push_back({"more meshes than the file holds", write_ski(more)});
  SkiMeshDesc huge = make_box("a", {0, 0, 0}, {1, 1, 1});
  SkiDesc absurd = d;
  absurd.meshes = {huge};
  std::string bytes = write_ski(absurd);
  // Patch the vertex count (after name, two indices) to 0x7FFFFFFF.
  size_t at = bytes.find("a", 108 + 5) + 1 + 8;
  bytes[at] = '\xff', bytes[at + 1] = '\xff', bytes[at + 2] = '\xff', bytes[at + 3] = '\x7f';
  bad.push_back({"absurd vertex count", bytes});
  for (const auto& [what, b] : bad) {
    SCOPED_TRACE(what);
    // Caught by hand because the message is checked too. ADD_FAILURE does not stop the loop, so
    // the remaining cases still run.
    try {
      SKI_Loader(b).parse();
      ADD_FAILURE() << "no failure";
    } catch (const FormatError& e) {
      EXPECT_NE(std::string(e.what()).find("SKI"), std::string::npos) << e.what();
    }
  }
}

TEST(Ski, LoadSkiReportsAMissingFile) {
  EXPECT_THROW(load_ski("/nonexistent/x.ski"), IoError);
}

}  // namespace
}  // namespace tessaro
