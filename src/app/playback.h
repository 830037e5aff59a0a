// Animation playback in the viewer: the start action of a freshly opened
// model, the per-frame step that drives the animator and uploads the
// skinning palette, camera fits to the posed model, the action and frame
// steps of the keyboard, and the Animation section of the main panel.
//
// Sections:
//   start action   IDLE_KEYS, SKIP_KEYS, IDLE_BONUS, autoselect_action
//   palette        palette_upload_data, upload_palette
//   pose box       PoseBox, pose_aabb, frames_to_measure
//   viewer steps   playback_step, fit_camera_to_pose, select_action,
//                  act_step, frame_step
//   panel          draw_anim_section, actions_text
//
// The GL-free parts (start action, palette data, pose box, action text) take
// only scene records, so the headless tools share them with the window.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "scene/animator.h"

namespace tessaro {

class App;
class Program;
struct Model;

// ---- start action --------------------------------------------------------------
// Fragments of calm, upright actions, preferred as the start action.
inline constexpr std::array<std::string_view, 7> IDLE_KEYS = {"站立", "站姿", "待机", "待機",
                                                              "呼吸", "idle", "stand"};
// Fragments of gestures and attachment poses, never chosen first when
// anything else qualifies.
inline constexpr std::array<std::string_view, 4> SKIP_KEYS = {"交谈", "伸手", "抱胸", "挂点"};
// Subtracted from the pose deviation of an action named with an idle fragment.
inline constexpr double IDLE_BONUS = 0.15;

// Whether the ASCII-lower-cased `name` holds one of the fragments.
bool name_has_key(std::string_view name, const auto& keys) {
  std::string low(name);
  for (char& c : low)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  for (std::string_view k : keys)
    if (low.find(k) != std::string::npos) return true;
  return false;
}

// Chooses and selects the start action: among the actions whose clip has
// more than one frame and a finite pose deviation at frame 0, the one
// ordered first by (skip fragment, deviation - IDLE_BONUS for idle names),
// list order breaking ties; failing that, the first action that selects
// with a clip; failing that none (rest pose). Loads every action's clip.
// Leaves `playing` alone. Returns the selected index or -1.
int autoselect_action(Animator& anim);

// ---- palette --------------------------------------------------------------------
// `len` matrices as GLSL mat4 data (16 float32 column-major each): the
// animator's palette in the first min(bones, len), the identity after.
std::vector<float> palette_upload_data(const Animator& anim, int len);
// Writes palette_upload_data(anim, len) to the `skin` uniform of `skin_prog`.
void upload_palette(const Program& skin_prog, int len, const Animator& anim);

// ---- pose box ---------------------------------------------------------------------
// Axis-aligned box in the viewer basis (model space, Z up). Empty boxes have
// lo = +inf, hi = -inf.
struct PoseBox {
  std::array<double, 3> lo{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::infinity()};
  std::array<double, 3> hi{-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()};

  bool finite() const;
  void unite(const PoseBox& o);
};

// Box of every mesh of `model` under `pal`: skin meshes with bone data blend
// their four influences (indices clamped to the palette, weights as stored),
// other meshes follow their rigid bone (0 when negative, at most the last
// palette entry). An empty palette gives an empty box.
PoseBox pose_aabb(const Model& model, const std::vector<Mat4f>& pal);
// The frames a camera fit measures for a clip of `n` frames: 0, n div 2 and
// n - 1, each once, ascending.
std::vector<int64_t> frames_to_measure(int64_t n);
// The box of the animator's pose at those frames (its rest palette without a
// clip); the animator's frame is restored afterwards.
PoseBox measure_pose(const Model& model, Animator& anim);

// ---- viewer steps -------------------------------------------------------------------
// Per frame, when an animator exists: advance while playing (unless a frame
// is pinned by automation), then upload the palette.
void playback_step(App& app, double frametime);
// Frames the camera on the posed model (needs a model and an animator).
void fit_camera_to_pose(App& app);
// A user's choice of action: selects it, plays exactly when it has a clip of
// more than one frame, and fits the camera when it has a clip.
void select_action(App& app, int idx);
// Next (+1) or previous (-1) action, wrapping; toasts its name.
void act_step(App& app, int delta);
// Pauses and moves one frame on (+1) or back (-1), wrapping; toasts
// "key.frame_at". Does nothing without a clip of more than one frame.
void frame_step(App& app, int delta);

// ---- panel --------------------------------------------------------------------------
// The Animation section (only when the animator has actions).
void draw_anim_section(App& app);
// One line per action: name, a tab, clip file name or "-"; joined by line
// feeds, none at the end. Empty without an animator.
std::string actions_text(const Animator* anim);

}  // namespace tessaro
