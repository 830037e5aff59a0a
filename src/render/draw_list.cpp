// The draw list (see draw_list.h).
#include "render/draw_list.h"

#include <epoxy/gl.h>

#include <algorithm>

#include "render/gl_mesh.h"
#include "render/shaders.h"

namespace tessaro {

std::vector<uint8_t> checker_rgba(int n) {
  if (n <= 0) return {};
  std::vector<uint8_t> px(size_t(n) * size_t(n) * 4);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      uint8_t* p = &px[(size_t(y) * size_t(n) + size_t(x)) * 4];
      // Squares are 8 pixels wide: pixel (8, 0) gives 1 + 0, odd and dark; (8, 8) gives 1 + 1,
      // even and light.
      const bool even = (x / 8 + y / 8) % 2 == 0;
      p[0] = even ? 230 : 60;
      p[1] = even ? 200 : 70;
      p[2] = even ? 90 : 120;
      p[3] = 255;
    }
  return px;
}

void sort_draw_entries(std::vector<DrawEntry>& entries) {
  // The stable sort keeps the incoming order within both groups, which matters for blending. An
  // alpha_mode other than "blend" gets key 0 and goes first.
  std::stable_sort(entries.begin(), entries.end(), [](const DrawEntry& a, const DrawEntry& b) {
    auto key = [](const DrawEntry& e) { return e.alpha_mode == "blend" ? 2 : 0; };
    return key(a) < key(b);
  });
}

void begin_scene_frame(int width, int height) {
  glViewport(0, 0, width, height);
  glClearColor(CLEAR_COLOR[0], CLEAR_COLOR[1], CLEAR_COLOR[2], CLEAR_COLOR[3]);
  // glClear obeys the depth write mask, so the depth clear needs writes to be on, as
  // render_model_passes leaves them.
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  // Engine meshes wind their outside faces clockwise.
  glFrontFace(GL_CW);
}

void render_model_passes(const Program& p, const std::vector<DrawEntry>& entries, const Matrix& model) {
  // Opaque pass: depth on, culling on except around two-sided meshes.
  glDisable(GL_BLEND);
  glEnable(GL_DEPTH_TEST);
  glDepthMask(GL_TRUE);
  glEnable(GL_CULL_FACE);
  bool culling = true;
  p.set_float("mat_alpha", 1.0f);
  bool any_blend = false;
  for (const DrawEntry& e : entries) {
    if (e.alpha_mode == "blend") {
      any_blend = true;
      continue;
    }
    // Equal values mean that the cull state does not suit this mesh: two-sided with culling on, or
    // one-sided with it off. GL is called just for such a change.
    if (e.two_sided == culling) {
      culling = !e.two_sided;
      culling ? glEnable(GL_CULL_FACE) : glDisable(GL_CULL_FACE);
    }
    e.mesh->render(model);
  }
  if (!culling) glEnable(GL_CULL_FACE);
  if (!any_blend) return;

  // Blend pass: file order, no depth writes, no culling.
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // The depth test stays on, so opaque surfaces still hide blended meshes behind them, while
  // blended meshes do not block one another.
  glDepthMask(GL_FALSE);
  glDisable(GL_CULL_FACE);
  for (const DrawEntry& e : entries) {
    if (e.alpha_mode != "blend") continue;
    p.set_float("mat_alpha", e.diffuse_alpha);
    e.mesh->render(model);
  }
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
}

void render_cube(const Program& prog, const GLMesh& cube, const Matrix& model) {
  // Sets its whole state itself, because a blend pass run before it leaves culling off.
  glDisable(GL_BLEND);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_CULL_FACE);
  glDepthMask(GL_TRUE);
  prog.set_float("mat_alpha", 1.0f);
  cube.render(model);
}

}  // namespace tessaro
