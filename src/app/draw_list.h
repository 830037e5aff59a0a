// The draw list: the open model's meshes as they reached the GPU, in the
// order they are drawn, and the checker texture of the placeholder cube.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tessaro {

class GLMesh;

// One entry of the draw list: a mesh that reached the GPU.
struct DrawEntry {
  std::unique_ptr<GLMesh> mesh;
  std::string alpha_mode;  // "opaque" or "blend"
  bool two_sided = false;
  float diffuse_alpha = 1.0f;
};

// The stable draw order: opaque meshes first, then blended, each in file order
// (modes other than "blend" count as opaque).
void sort_draw_entries(std::vector<DrawEntry>& entries);

// n x n RGBA8 of 8 x 8-pixel cells, (230, 200, 90) where cell column + cell
// row is even, (60, 70, 120) otherwise; rows top first (the cube's texture).
std::vector<uint8_t> checker_rgba(int n);

}  // namespace tessaro
