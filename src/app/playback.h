// Animation playback in the viewer: the per-frame step that drives the
// animator and uploads the skinning palette, camera fits to the posed model,
// the action and frame steps of the keyboard, and the Animation section of
// the main panel. The GL-free rules it applies (start action, pose box,
// palette data) are in app/core.
//
// Sections:
//   palette        upload_palette
//   viewer steps   playback_step, fit_camera_to_pose, select_action,
//                  act_step, frame_step
//   panel          draw_anim_section
#pragma once

#include "scene/animator.h"

namespace tessaro {

class App;
class Program;

// ---- palette --------------------------------------------------------------------
// Writes palette_upload_data(anim, len) to the `skin` uniform of `skin_prog`.
void upload_palette(const Program& skin_prog, int len, const Animator& anim);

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

}  // namespace tessaro
