#include "support/demo_writer.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "support/anim_writer.h"
#include "support/scene_writer.h"
#include "support/texture_writer.h"

namespace tessaro::testing {

SkiMeshDesc engine_box(const std::string& name, std::array<float, 3> center, std::array<float, 3> half,
                       bool skin, uint8_t bip, uint32_t tex_index, uint32_t mat_index) {
  return make_box(name, center, half, skin, bip, tex_index, mat_index);
}

namespace {

uint8_t clamp8(double v) { return uint8_t(std::clamp(v, 0.0, 255.0)); }

// A woven tunic: warm diagonal bands inside a dark border, so that every
// box face of the figure reads as cloth and its edges show.
Image body_image() {
  const int n = 64;
  Image img{n, n, std::vector<uint8_t>(size_t(n) * n * 4)};
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      uint8_t* p = &img.rgba[(size_t(y) * n + size_t(x)) * 4];
      const bool border = x < 4 || y < 4 || x >= n - 4 || y >= n - 4;
      const bool band = ((x + y) / 8) % 2 == 0;
      const double shade = 0.85 + 0.15 * std::sin(x * 0.5) * std::sin(y * 0.5);
      if (border) {
        p[0] = 70, p[1] = 40, p[2] = 30;
      } else if (band) {
        p[0] = clamp8(200 * shade), p[1] = clamp8(120 * shade), p[2] = clamp8(50 * shade);
      } else {
        p[0] = clamp8(150 * shade), p[1] = clamp8(60 * shade), p[2] = clamp8(40 * shade);
      }
      p[3] = 255;
    }
  return img;
}

// The cape: a blue-violet gradient with light rings.
Image cape_image() {
  const int n = 64;
  Image img{n, n, std::vector<uint8_t>(size_t(n) * n * 4)};
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      uint8_t* p = &img.rgba[(size_t(y) * n + size_t(x)) * 4];
      const double t = y / double(n - 1);
      const double r = std::hypot(x - 31.5, y - 31.5);
      const bool ring = std::fmod(r, 10.0) < 2.0;
      p[0] = clamp8(ring ? 190 : 60 + 60 * t);
      p[1] = clamp8(ring ? 200 : 70 + 20 * t);
      p[2] = clamp8(ring ? 255 : 200 - 40 * t);
      p[3] = 200;
    }
  return img;
}

// A two-sided quad hanging behind the figure (engine Y up, figure facing +Z).
SkiMeshDesc cape_mesh() {
  SkiMeshDesc m;
  m.name = "cape";
  m.skin = false;
  m.bone = 0;
  m.tex_index = 1;
  m.mat_index = 1;
  const float z = -0.22f, x0 = -0.42f, x1 = 0.42f, y0 = 0.25f, y1 = 1.6f;
  const float pos[4][3] = {{x0, y1, z}, {x1, y1, z}, {x1, y0, z}, {x0, y0, z}};
  const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int k = 0; k < 4; ++k) {
    SkiVertexDesc v;
    v.pos = {pos[k][0], pos[k][1], pos[k][2]};
    v.normal = {0, 0, -1};
    v.uv = {uv[k][0], uv[k][1]};
    v.weights = {1, 0, 0};
    m.vertices.push_back(v);
  }
  // Outward (-Z, away from the figure) for the engine's winding; the other
  // side shows because the material is two-sided.
  m.indices = {0, 2, 1, 0, 3, 2};
  return m;
}

}  // namespace

std::string write_demo(const std::string& dir) {
  const Image body = body_image();
  const Image cape = cape_image();
  write_file(dir + "/textures/demo_body.dds",
             dds_dxt_blocks(body.width, body.height, 1, encode_dxt_blocks(body, 1)));
  write_file(dir + "/textures/demo_cape.dds",
             dds_dxt_blocks(cape.width, cape.height, 5, encode_dxt_blocks(cape, 5)));

  SkiDesc d;
  d.bips = figure_bips();
  d.textures = {"Textures\\demo_body.dds", "Textures\\demo_cape.dds"};
  SkiMaterialDesc cloth;
  SkiMaterialDesc veil;
  veil.diffuse = {1, 1, 1, 0.55f};
  veil.two_sided = true;
  d.materials = {cloth, veil};
  SkiMeshDesc figure = make_figure("figure", 2.0f, 0, 0);
  d.meshes = {figure, cape_mesh()};
  write_file(dir + "/demo.bon", write_bon(figure_skeleton(2.0f)));
  const std::string ski = write_file(dir + "/demo.ski", write_ski(d));
  write_demo_chain(dir);  // manifest, clips, configuration and effect
  return ski;
}

}  // namespace tessaro::testing
