/*
 * Writes model folders for tests, from large trees of dummy files to whole models with skeleton,
 * mesh, clips and effects. The files refer to each other by name: the .ecm names the .smd, which
 * names the .bon, the .ski and the clips, so a name changed in one place must change in the file
 * written for it too. one_bone_animator goes a step further and loads the files it has written.
 */
#include "support/scene_writer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

#include "formats/texture.h"
#include "platform/fs.h"
#include "platform/lookup.h"
#include "support/anim_writer.h"
#include "support/doc_writer.h"
#include "support/texture_writer.h"
#include "support/writer.h"

namespace tessaro::testing {

std::string write_client_tree(const TempTree& tree, const std::string& scope, int folders) {
  std::string root = tree.dir(scope);
  for (int i = 0; i < folders; ++i) {
    char name[16];
    // Leading zeros make name order equal number order, so m00002 sorts before m00010.
    std::snprintf(name, sizeof name, "m%05d", i);
    std::string folder = join_path(root, name);
    std::filesystem::create_directories(fs_path(folder));
    // Each file holds just "x": enough to be found by its name, not to be read as a model.
    for (const char* ext : {".ecm", ".smd", ".ski", ".bon"})
      write_file(join_path(folder, std::string(name) + ext), "x");
  }
  return root;
}

std::string write_big_model(const TempTree& tree, const BigModelDesc& d) {
  const std::string dir = tree.dir(d.stem);
  auto bone_name = [](int i) {
    char name[16];
    std::snprintf(name, sizeof name, "Bone%03d", i);
    return std::string(name);
  };

  BonDesc bon;
  bon.type = 6;
  bon.fps = 30;
  for (int i = 0; i < d.bones; ++i) {
    BonBoneDesc b;
    b.name = bone_name(i);
    // Each bone has up to three children: bones 1 to 3 hang from bone 0, and 4 to 6 from bone 1. A
    // parent's index is lower than its child's.
    b.parent = i == 0 ? -1 : (i - 1) / 3;
    b.m1 = stored_matrix(Matrix::Translation({0.05 * (i % 3), 0.1, 0.0}));
    bon.bones.push_back(b);
  }
  link_children(bon);
  bon.hooks = {{"HH_weapon", 0, d.bones - 1}, {"CC_head", 0, 0}};
  write_file(join_path(dir, d.stem + ".bon"), write_bon(bon));

  SkiDesc ski;
  for (int i = 0; i < d.bones; ++i) ski.bips.push_back(bone_name(i));
  ski.materials = {SkiMaterialDesc{}};
  for (int k = 0; k < d.boxes; ++k) {
    // Spreads the boxes evenly over the skeleton: with 40 bones and 10 boxes, box 3 goes to bone
    // 12. The max and the test for zero bones keep the arithmetic defined, and the remainder below
    // fits the index into a byte, so bone 256 becomes 0.
    const int bone = d.bones > 0 ? (k * d.bones) / std::max(d.boxes, 1) : 0;
    ski.meshes.push_back(make_box("part" + std::to_string(k), {float(k % 6), float(k / 6), 0},
                                  {0.3f, 0.3f, 0.3f}, true, uint8_t(bone % 256)));
  }
  write_file(join_path(dir, d.stem + ".ski"), write_ski(ski));

  SmdDesc smd;
  smd.version = 9;
  smd.bon = "models\\big\\" + d.stem + ".bon";
  smd.ski = "models\\big\\" + d.stem + ".ski";
  smd.anim_dir = "models\\big\\anim";
  for (int a = 0; a < d.actions; ++a) {
    const std::string clip = "clip" + std::to_string(a);
    smd.actions.push_back({"action" + std::to_string(a), clip});
    StckDesc st;
    // Alternates the two clip versions so one model covers both. Version 1 gets a key for every
    // frame and no times; version 2 gets a key every fifth frame with its time. For 30 frames that
    // is 30 keys against 6, at 0, 5 and so on to 25.
    st.version = a % 2 ? 2 : 1;
    st.begin = 0;
    // The end frame is inclusive, so a model with actions needs at least one frame.
    st.end = uint32_t(d.frames - 1);
    st.fps = 30;
    const int step = st.version == 2 ? 5 : 1;
    for (int b = 0; b < d.bones; ++b) {
      StckGroupDesc g;
      g.bone = b;
      for (int f = 0; f < d.frames; f += step) {
        // t runs from 0 to just under 1, so the sines make about one full cycle per clip and the
        // end leads back to the start. Adding a to the rotation's phase makes the clips differ
        // from each other.
        const double t = double(f) / d.frames;
        g.locs.push_back({0.05f * float(b % 3), 0.1f, float(0.01 * std::sin(6.28 * t))});
        g.rots.push_back(rotation_slots({1, 0, (b % 2) ? 1.0 : 0.0}, 10.0 * std::sin(6.28 * t + a)));
        if (st.version == 2) {
          g.loc_times.push_back(int16_t(f));
          g.rot_times.push_back(int16_t(f));
        }
      }
      st.groups.push_back(std::move(g));
    }
    // The file name has to be the clip name given to the action above, plus the extension.
    write_file(join_path(join_path(dir, "anim"), clip + ".stck"), write_stck(st));
  }
  write_file(join_path(dir, d.stem + ".smd"), write_smd(smd));

  EcmDesc ecm;
  ecm.skin_model_path = "models\\big\\" + d.stem + ".smd";
  // The block only names the effect; this function writes no big\aura.gfx.
  ecm.blocks = {EcmBlockDesc{{{"FxFilePath", "big\\aura.gfx"}, {"HookName", "HH_weapon"}}, {}, {}}};
  return write_file(join_path(dir, d.stem + ".ecm"), write_ecm(ecm));
}

std::string write_demo_chain(const std::string& dir) {
  SmdDesc smd = figure_manifest("demo");
  // Has to be added before the manifest is written, and its clip name must match
  // figure_breath.stck below.
  smd.actions.push_back({"呼吸", "figure_breath"});
  write_file(join_path(dir, "demo.smd"), write_smd(smd));
  const std::string anim = join_path(dir, "anim");
  write_file(join_path(anim, "figure_idle.stck"), write_stck(figure_idle_clip(1)));
  write_file(join_path(anim, "figure_walk.stck"), write_stck(figure_walk_clip(2)));
  write_file(join_path(anim, "figure_breath.stck"), write_stck(figure_idle_clip(2)));

  // The effect's sprite: a soft round spark, white at the centre, gold at
  // the rim, fading out.
  const int n = 32;
  Image spark{n, n, std::vector<uint8_t>(size_t(n) * n * 4)};
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      // 15.5 is the middle of pixels 0 to 31, so the spark is symmetric. r reaches 1 at the middle
      // of an edge and about 1.41 in a corner, where the clamp gives a = 0.
      const double r = std::hypot(x - 15.5, y - 15.5) / 15.5;
      const double a = std::clamp(1.0 - r, 0.0, 1.0);
      uint8_t* p = &spark.rgba[(size_t(y) * n + size_t(x)) * 4];
      p[0] = 255;
      // Green and blue run from 200 and 90 at the rim towards 255 at the centre. Blue and alpha
      // use the square of a, so they fall off faster: a = 0.5 gives green 228, blue 131 and alpha
      // 64.
      p[1] = uint8_t(std::lround(200 + 55 * a));
      p[2] = uint8_t(std::lround(90 + 165 * a * a));
      p[3] = uint8_t(std::lround(255 * a * a));
    }
  // DXT stores blocks of 4 x 4 pixels, so a side of 32 gives 8 x 8 whole blocks.
  write_file(join_path(join_path(join_path(dir, "gfx"), "textures"), DEMO_SPRITE),
             dds_dxt_blocks(n, n, 5, encode_dxt_blocks(spark, 5)));
  return write_demo_docs(dir);
}

// ---- one bone --------------------------------------------------------------
Animator one_bone_animator(const TempTree& t, const std::vector<ActionSpec>& specs) {
  BonDesc bon;
  bon.bones.emplace_back();
  bon.bones.back().name = "root";
  const std::string bon_path = t.file("m/m.bon", write_bon(bon));
  SmdDesc smd;
  smd.bon = "m.bon";
  // Named but not written; only the skeleton and the manifest are loaded here.
  smd.ski = "m.ski";
  for (size_t i = 0; i < specs.size(); ++i) {
    const std::string fname = "a" + std::to_string(i);
    smd.actions.push_back({specs[i].name, fname});
    // An action with no frames stays in the manifest without a clip file, which lets a case test
    // an absent clip. It also keeps frames - 1 below from going under zero.
    if (specs[i].frames == 0) continue;
    StckDesc clip;
    clip.end = specs[i].frames - 1;
    StckGroupDesc g;
    g.bone = 0;
    // One key per track whatever the length, with the deviation as x, so the clips differ only in
    // that offset and in their end frame; 10 frames end at 9.
    g.locs = {{float(specs[i].deviation), 0, 0}};
    g.rots = {identity_slots()};
    clip.groups = {g};
    t.file("m/" + fname + ".stck", write_stck(clip));
  }
  const Manifest manifest = load_manifest(t.file("m/m.smd", write_smd(smd)));
  return Animator(load_skeleton(bon_path), &manifest);
}

}  // namespace tessaro::testing
