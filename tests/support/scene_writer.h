// Model trees on disk for the scene tests and benchmarks.
//
// Sections:
//   client tree  many model folders in one scope
//   big model    a whole model (.ecm -> .smd -> .ski + .bon + clips) of any size
//   demo chain   the demo model's manifest, clips, configuration and effect
//   one bone     a one-bone skeleton with actions of chosen deviations
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scene/animator.h"
#include "support/scratch.h"

namespace tessaro::testing {

// ---- client tree -----------------------------------------------------------
// Writes `folders` model folders m00000, m00001, ... under root/scope, each
// holding an .ecm, .smd and .ski of the folder's name plus one unrelated
// file; returns the scope folder.
std::string write_client_tree(const TempTree& tree, const std::string& scope, int folders);

// ---- big model -------------------------------------------------------------
struct BigModelDesc {
  std::string stem = "big";
  int bones = 120;
  int actions = 60;
  int frames = 30;
  int boxes = 24;  // skin boxes, bound to bones spread over the skeleton
};
// Writes root/stem/stem.{ecm,smd,ski,bon} and root/stem/anim/*.stck: a
// skeleton of `bones` bones (a tree, three children a bone), and one clip per
// action animating every bone, versions 1 and 2 alternating (version 2 with
// a key every fifth frame). No textures. Returns the .ecm's path.
std::string write_big_model(const TempTree& tree, const BigModelDesc& d = {});

// ---- demo chain ------------------------------------------------------------
// Completes the demo model beside dir/demo.ski and dir/demo.bon (the figure
// and its skeleton): dir/demo.smd with its actions, their clips under
// dir/anim, dir/demo.ecm naming the manifest with one always-on effect, the
// effect file under dir/gfx and its sprite under dir/gfx/textures. Opening
// any of demo.ecm, demo.smd or demo.ski opens the whole model. Actions:
// "站立" (idle sway, version 1 clip), "行走" (walk, version 2 with key
// times), "呼吸" (the idle sway again, version 2). Returns the .ecm's path.
std::string write_demo_chain(const std::string& dir);

// ---- one bone --------------------------------------------------------------
struct ActionSpec {
  std::string name;
  double deviation = 0.0;  // how far frame 0 lies from the rest pose
  uint32_t frames = 2;     // 0: no clip file at all
};

// Writes root/m/m.bon (one bone "root", identity rest pose) and root/m/m.smd
// with one action per ActionSpec, each clip (a0.stck, a1.stck, ...) moving the
// bone by `deviation` along engine X, so the pose deviation at frame 0 is
// exactly that length; returns the animator of that skeleton and manifest.
Animator one_bone_animator(const TempTree& tree, const std::vector<ActionSpec>& specs);

}  // namespace tessaro::testing
