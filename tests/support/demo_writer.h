// The demo model and engine-wound fixture meshes for the viewer.
//
// Engine meshes are authored for Direct3D's left-handed space, where an
// outside face runs clockwise on screen; in the stored numbers the edge
// cross product (b - a) x (c - a) of such a face points OUTWARD. The viewer's
// basis change mirrors, which turns these into clockwise front faces of its
// right-handed space.
#pragma once

#include <array>
#include <string>

#include "support/writer.h"

namespace tessaro::testing {

// make_box, rigid by default.
SkiMeshDesc engine_box(const std::string& name, std::array<float, 3> center, std::array<float, 3> half,
                       bool skin = false, uint8_t bip = 0, uint32_t tex_index = 0, uint32_t mat_index = 0);

// Writes the demo model into `dir`: demo.ski (a standing figure textured with
// a DXT1 texture, opaque, and a half-transparent two-sided cape with a DXT5
// texture), its skeleton demo.bon, and its textures under dir/textures;
// then the rest of the whole model (write_demo_chain: demo.smd with its
// clips, demo.ecm with its effect), so that demo.ski opens promoted to
// demo.ecm. Returns the .ski path.
std::string write_demo(const std::string& dir);

}  // namespace tessaro::testing
