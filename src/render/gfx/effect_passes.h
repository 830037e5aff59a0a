// The three effect passes over a drawn model: particles, effect meshes and
// axis-locked quads of every visible effect of a group. The window and the
// pictures made without a window both draw effects through this.
#pragma once

#include <vector>

#include "formats/pw_math.h"
#include "scene/animator.h"

namespace tessaro {

class EffectGroup;
class GfxMeshRenderer;
class ParticleRenderer;

// `model` is the frame's model matrix, `view` and `proj` the camera's;
// `bone_world` the pose (null: the rest pose).
void draw_effect_passes(EffectGroup& group, ParticleRenderer& particles, GfxMeshRenderer& meshes,
                        const Matrix& model, const Matrix& view, const Matrix& proj,
                        const std::vector<Mat4f>* bone_world);

}  // namespace tessaro
