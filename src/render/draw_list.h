// The draw list: the open model's meshes as they reached the GPU, in the
// order they are drawn, the checker texture of the placeholder cube, and
// the passes that draw a model. The window and the pictures made without a
// window both draw through these functions, so they show the same thing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formats/pw_math.h"

namespace tessaro {

class GLMesh;
class Program;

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

// The background every frame starts from (RGBA).
inline constexpr float CLEAR_COLOR[4] = {0.12f, 0.12f, 0.13f, 1.0f};

// Starts a frame of the 3D view in the bound framebuffer: viewport of
// width x height, cleared to CLEAR_COLOR with depth, depth testing and
// back-face culling on, clockwise front faces (the engine's winding).
void begin_scene_frame(int width, int height);

// The model passes with `prog` (its m_proj, m_view and, when skinned, the
// palette already written): the opaque entries in list order with depth
// writes, culling off only around two-sided meshes; then, when any entry is
// "blend", those in list order with blending (source alpha, one minus
// source alpha), no depth writes, no culling and `mat_alpha` the entry's
// diffuse alpha. Leaves depth writes on, blending off and culling off after
// a blend pass (on otherwise).
void render_model_passes(const Program& prog, const std::vector<DrawEntry>& entries, const Matrix& model);

// The placeholder cube, drawn as an opaque mesh with `prog`.
void render_cube(const Program& prog, const GLMesh& cube, const Matrix& model);

}  // namespace tessaro
