/*
 * Runs cli_info and cli_texture on small models and images written to a scratch folder, and checks
 * their exit codes, their output and the files they leave. The --info tests share write_model,
 * whose model has no skeleton, manifest or configuration beside it, and read what run_cli captured
 * either as one JSON record per line or as plain text. The texture test decodes the exported file
 * again and compares its pixels with the source image.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli/cli.h"
#include "formats/texture.h"
#include "platform/fs.h"
#include "platform/lookup.h"
#include "support/scene_writer.h"
#include "support/texture_writer.h"
#include "support/tool_run.h"
#include "support/writer.h"

namespace tessaro {
namespace {

using testing::run_cli;
using testing::TempTree;
using testing::ToolRun;
using Json = nlohmann::ordered_json;

// A final newline adds no empty entry, so the size of the result is the number of records printed.
std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// A model with one textured, one broken-texture and one rigid mesh.
std::string write_model(const TempTree& t) {
  // An 8 × 4 image is two 4 × 4 blocks, and 16 bytes give each of them eight.
  t.file("m/textures/skin.dds", testing::dds_dxt_blocks(8, 4, 1, std::string(16, '\x11')));
  t.file("m/textures/bad.dds", "DDS nonsense");
  testing::SkiDesc d;
  // The first name differs from the file on disk in case, extension and folder, and must still be
  // found; the second is found but cannot be decoded.
  d.textures = {"Skin.tga", "bad.dds"};
  testing::SkiMaterialDesc blend;
  blend.diffuse = {1, 1, 1, 0.1f};
  d.materials = {blend};
  d.meshes.push_back(testing::make_box("тело", {0, 0, 0}, {1, 1, 1}, true, 0, 0, 0));
  // Texture 1 is the damaged one, and material 5 is past the end of a list of one: the mesh is
  // expected to come out opaque rather than fail.
  d.meshes.push_back(testing::make_box("bad", {0, 0, 0}, {1, 1, 1}, true, 0, 1, 5));
  // Texture 9 does not exist in a list of two, which must give an empty tex_path.
  d.meshes.push_back(testing::make_box("rigid", {0, 0, 0}, {1, 1, 1}, false, 0, 9, 0));
  d.meshes.back().bone = 2;
  return t.file("m/hero.ski", testing::write_ski(d));
}

TEST(CliInfo, JsonHasTheRecordFieldsInOrder) {
  TempTree t("cli_info");
  const std::string ski = write_model(t);
  // The second path does not exist. The run still prints a record for each path, in order, and the
  // one failure makes the exit code 1.
  const ToolRun r = run_cli(cli_info, {"--json", ski, t.path("none.ski")});
  EXPECT_EQ(r.rc, 1);
  const auto ls = lines(r.out);
  ASSERT_EQ(ls.size(), 2u) << r.out;
  const Json j = Json::parse(ls[0]);
  // ordered_json iterates in the order of the text; plain nlohmann::json would sort the keys and
  // hide a change of order.
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"source_path", "ski_path", "bon_path", "meshes", "vertex_count",
                                            "triangle_count", "aabb_min", "aabb_max", "center", "radius",
                                            "skeleton", "manifest", "ecm", "warnings"}));
  EXPECT_EQ(j["source_path"], ski);
  EXPECT_EQ(j["bon_path"], "");
  // Three boxes of 24 vertices and 12 triangles each: 72 and 36.
  EXPECT_EQ(j["vertex_count"], 72);
  EXPECT_EQ(j["triangle_count"], 36);
  EXPECT_EQ(j["aabb_min"], Json::parse("[-1.0, -1.0, -1.0]"));
  EXPECT_EQ(j["center"], Json::parse("[0.0, 0.0, 0.0]"));
  // Half the diagonal of the box: from the centre 0, 0, 0 to the corner 1, 1, 1.
  EXPECT_DOUBLE_EQ(j["radius"].get<double>(), std::sqrt(3.0));
  // The Model's warnings, each {level, text}; a bare mesh without a .bon beside it has one.
  ASSERT_GE(j["warnings"].size(), 1u);
  EXPECT_EQ(j["warnings"][0].begin().key(), "level");
  EXPECT_EQ(j["warnings"][0]["level"], "warn");
  EXPECT_FALSE(j["warnings"][0]["text"].get<std::string>().empty());
  ASSERT_EQ(j["meshes"].size(), 3u);
  const Json& m0 = j["meshes"][0];
  std::vector<std::string> mkeys;
  for (auto it = m0.begin(); it != m0.end(); ++it) mkeys.push_back(it.key());
  EXPECT_EQ(mkeys, (std::vector<std::string>{"name", "tex_name", "tex_path", "alpha_mode", "two_sided",
                                             "diffuse_alpha", "mesh_type", "rigid_bone", "vertex_count",
                                             "triangle_count", "tex_width", "tex_height"}));
  EXPECT_EQ(m0["name"], "тело");
  EXPECT_EQ(m0["tex_name"], "Skin.tga");
  EXPECT_EQ(m0["alpha_mode"], "blend");
  // Widened to a double without care, 0.1f would print as 0.10000000149011612.
  EXPECT_EQ(m0["diffuse_alpha"].dump(), "0.1");  // the float's shortest form
  EXPECT_EQ(m0["tex_width"], 8);
  EXPECT_EQ(m0["tex_height"], 4);
  // A texture that is found but not decoded keeps its path and has null for its size.
  EXPECT_EQ(j["meshes"][1]["tex_width"], nullptr);
  EXPECT_NE(j["meshes"][1]["tex_path"], "");
  EXPECT_EQ(j["meshes"][1]["alpha_mode"], "opaque");
  EXPECT_EQ(j["meshes"][2]["mesh_type"], 1);
  EXPECT_EQ(j["meshes"][2]["rigid_bone"], 2);
  EXPECT_EQ(j["meshes"][2]["tex_path"], "");

  const Json e = Json::parse(ls[1]);
  EXPECT_EQ(e["source_path"], t.path("none.ski"));
  EXPECT_FALSE(e["error_kind"].get<std::string>().empty());
  EXPECT_FALSE(e["error"].get<std::string>().empty());
  // The decoder's status line stays off the data stream.
  EXPECT_NE(r.err.find("[DDS] не декодировано"), std::string::npos) << r.err;
}

TEST(CliInfo, ARelativePathIsKeptAsTypedAndTheRestIsAbsolute) {
  TempTree t("cli_info_rel");
  const std::string ski = write_model(t);
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(t.path("m"));
  const ToolRun r = run_cli(cli_info, {"--json", "hero.ski"});
  std::filesystem::current_path(cwd);
  // The broken texture does not count as a failure of the model.
  EXPECT_EQ(r.rc, 0) << r.err;
  const Json j = Json::parse(lines(r.out).at(0));
  EXPECT_EQ(j["source_path"], "hero.ski");
  EXPECT_EQ(j["ski_path"], ski);
  // The file itself (Windows gives the name as the mesh spells it).
  const std::string tex = j["meshes"][0]["tex_path"];
  EXPECT_TRUE(std::filesystem::path(fs_path(tex)).is_absolute()) << tex;
  // Compares the files rather than the spelling, which may differ in case where the file system
  // ignores it.
  EXPECT_TRUE(std::filesystem::equivalent(fs_path(tex), fs_path(t.path("m/textures/skin.dds")))) << tex;
}

TEST(CliInfo, TextFormAndExitCodes) {
  TempTree t("cli_info_text");
  const std::string ski = write_model(t);
  const ToolRun ok = run_cli(cli_info, {ski});
  EXPECT_EQ(ok.rc, 0);
  // In the text form the decoder's line belongs to standard output, while with --json it goes to
  // standard error.
  EXPECT_NE(ok.out.find("[DDS] не декодировано"), std::string::npos);
  EXPECT_NE(ok.out.find("'тело': skin, 24 vertices, 12 triangles, blend"), std::string::npos) << ok.out;
  const ToolRun bad = run_cli(cli_info, {t.file("x.ski", "short")});
  EXPECT_EQ(bad.rc, 1);
  EXPECT_NE(bad.out.find("FormatError("), std::string::npos) << bad.out;
  // No arguments gives 1 here, the same code as a file that fails.
  EXPECT_EQ(run_cli(cli_info, {}).rc, 1);
}

TEST(CliTexture, WritesTheDecodedPixels) {
  TempTree t("cli_texture");
  // Unequal, odd sides make swapped dimensions or a wrong row length show up in the comparison.
  const Image src = testing::pattern_image(5, 3);
  const std::string in = t.file("a.dds", testing::dds_packed(src, testing::DdsLayout::A8R8G8B8));
  const std::string out = t.path("a.png");
  const ToolRun r = run_cli(cli_texture, {in, out});
  EXPECT_EQ(r.rc, 0) << r.out;
  const Image back = decode_texture(read_file(out));
  EXPECT_EQ(back.width, 5);
  EXPECT_EQ(back.rgba, src.rgba);

  const ToolRun bad = run_cli(cli_texture, {t.file("b.dds", "DDS xx"), t.path("b.png")});
  EXPECT_EQ(bad.rc, 1);
  EXPECT_NE(bad.out.find("DDS: truncated header"), std::string::npos) << bad.out;
  // A failed decode must not leave an output file behind.
  EXPECT_FALSE(is_file(t.path("b.png")));
  // The input is good here; the folder for the output is what is missing.
  EXPECT_EQ(run_cli(cli_texture, {in, t.path("no/such/dir/c.png")}).rc, 1);
  EXPECT_EQ(run_cli(cli_texture, {in}).rc, 1);
}

}  // namespace
}  // namespace tessaro
