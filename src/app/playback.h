// Animation playback in the viewer: the per-frame step that drives the
// animator and uploads the skinning palette, camera fits to the posed model,
// the action and frame steps of the keyboard, and the Animation section of
// the main panel. The GL-free rules it applies (start action, pose box,
// palette data) are in app/core.
//
// Owner: playback.cpp is the only code that writes the Playback state and
// the animator's `playing` flag; keys, buttons and the automation go through
// the steps below.
//
// Sections:
//   palette        upload_palette
//   viewer steps   playback_step, apply_selftest_animation, select_action,
//                  act_step, frame_step, play_pause, first_frame
//   panel          draw_anim_section
#pragma once

#include "app/playback_state.h"
#include "scene/animator.h"

namespace tessaro {

class App;
class Program;

// ---- palette --------------------------------------------------------------------
// Writes palette_upload_data(anim, len) to the `skin` uniform of `skin_prog`.
void upload_palette(const Program& skin_prog, int len, const Animator& anim);

// ---- viewer steps -------------------------------------------------------------------
// Per frame, when an animator exists: while a recording runs and the
// animator has a clip, the animator is put on the recording's frame;
// otherwise the animator's flag is set from the viewer's (off while a frame
// is pinned by automation) and it steps while it plays. Then the palette
// upload.
void playback_step(App& app, double frametime);
// TESSARO_SELFTEST_ACTION and TESSARO_SELFTEST_ANIMFRAME on a new animator:
// an action index that is a whole number within the list is selected; a
// whole frame number pauses and puts the animation on that frame.
void apply_selftest_animation(App& app);
// A user's choice of action: selects it, plays exactly when it has a clip of
// more than one frame, and fits the camera when it has a clip.
void select_action(App& app, int idx);
// Next (+1) or previous (-1) action, wrapping; toasts its name.
void act_step(App& app, int delta);
// Pauses and moves one frame on (+1) or back (-1), wrapping; toasts
// "key.frame_at". Does nothing without a clip of more than one frame.
void frame_step(App& app, int delta);
// Space: plays or pauses an animation that has a clip; toasts the new state.
void play_pause(App& app);
// Home: pauses on the first frame of the clip; toasts it.
void first_frame(App& app);
// A recording pauses playback for its length: returns the play flag it
// had; the recording gives it back when it ends.
bool pause_for_recording(App& app);
void restore_after_recording(App& app, bool playing);

// ---- panel --------------------------------------------------------------------------
// The Animation section (only when the animator has actions).
void draw_anim_section(App& app);

}  // namespace tessaro
