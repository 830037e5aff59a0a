// The effect passes (see effect_passes.h).
#include "render/gfx/effect_passes.h"

#include <array>

#include "render/gfx/gfx_renderers.h"
#include "scene/effects.h"

namespace tessaro {

void draw_effect_passes(EffectGroup& group, ParticleRenderer& particles, GfxMeshRenderer& meshes,
                        const Matrix& model, const Matrix& view, const Matrix& proj,
                        const std::vector<Mat4f>* bones) {
  // The camera's axes are the rows of the view's rotation; its position is
  // -(right t.x + up t.y + z t.z) for the view's translation t.
  const std::array<float, 3> right = {float(view(0, 0)), float(view(0, 1)), float(view(0, 2))};
  const std::array<float, 3> up = {float(view(1, 0)), float(view(1, 1)), float(view(1, 2))};
  std::array<double, 3> cam{};
  for (int c = 0; c < 3; ++c)
    cam[size_t(c)] = -(view(0, c) * view(0, 3) + view(1, c) * view(1, 3) + view(2, c) * view(2, 3));
  const std::array<float, 16> p = proj.to_gl(), v = view.to_gl();

  for (const ParticleGroup& g : group.draw_groups(model, bones))
    particles.draw(g.batches, p, v, right, up, g.model);
  for (const MeshGroup& g : group.mesh_groups(model, bones)) meshes.draw(g.batches, p, v, g.model);
  for (const MeshGroup& g : group.cyl_groups(model, bones, cam)) meshes.draw(g.batches, p, v, g.model);
}

}  // namespace tessaro
