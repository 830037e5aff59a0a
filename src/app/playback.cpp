// Animation playback in the viewer (see playback.h).
#include "app/playback.h"

#include <imgui.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "app/core/model_card.h"
#include "app/core/pose_box.h"
#include "app/core/viewer_camera.h"
#include "app/core/viewer_env.h"
#include "app/recording.h"
#include "app/ui_helpers.h"
#include "app/viewer.h"
#include "i18n.h"
#include "platform/lookup.h"
#include "render/shaders.h"
#include "scene/model.h"

namespace tessaro {

// ---- palette --------------------------------------------------------------------
void upload_palette(const Program& skin_prog, int len, const Animator& anim) {
  // A length of zero or less returns before any palette data is built, so the uniform keeps what
  // it held.
  if (len <= 0) return;
  const std::vector<float> data = palette_upload_data(anim, len);
  skin_prog.set_mat4_array("skin", data.data(), len);
}

// ---- viewer steps -------------------------------------------------------------------
void playback_step(App& app, double frametime) {
  Animator* anim = app.animator();
  if (!anim) return;
  // The test is whether a frame is present, not its value, so frame 0 of a recording counts too. A
  // recording without a clip takes the other branch, where the flag cleared by pause_for_recording
  // keeps the animator still.
  if (const std::optional<int> frame = record_frame(app); frame && anim->clip()) {
    // The recording, not the clock, sets the frame (the animator wraps it
    // into the clip).
    anim->playing = false;
    anim->set_frame(double(*frame));
  } else {
    // While a frame is pinned by automation the picture must stay on it.
    anim->playing = app.playback.playing && !app.frame_pinned();
    if (anim->playing) anim->advance(frametime);
  }
  // Runs even while paused: select_action, frame_step and the slider only change the animator, and
  // this upload is what carries their new pose to the shader.
  upload_palette(app.skin_program(), app.skin_len(), *anim);
}

void apply_selftest_animation(App& app) {
  Animator* anim = app.animator();
  if (!anim) return;
  const ViewerEnv& env = app.env();
  // A value that is not a whole number, or an index outside the list, leaves
  // the automatic choice.
  if (!env.action.empty()) {
    // The size is cast to long long so the comparison stays signed, and the range is checked
    // before the value is narrowed to int.
    if (auto idx = env_whole_number(env.action); idx && *idx >= 0 && *idx < (long long)anim->actions().size())
      anim->set_action(int(*idx));
  }
  if (!env.animframe.empty()) {
    if (auto frame = env_whole_number(env.animframe)) {
      // Cleared first, because the next playback_step would otherwise advance away from the
      // requested frame. The action is chosen above, so the frame applies to that action's clip.
      app.playback.playing = false;
      anim->set_frame(double(*frame));
    }
  }
}

void select_action(App& app, int idx) {
  Animator* anim = app.animator();
  if (!anim) return;
  anim->set_action(idx);
  // Read after set_action, so the play flag and the camera fit follow the new action's clip, not
  // the previous one.
  const Clip* clip = anim->clip();
  app.playback.playing = clip && clip->nframes > 1;
  if (clip && app.model()) fit_camera_to_pose(app.camera, *app.model(), *anim);
}

void act_step(App& app, int delta) {
  Animator* anim = app.animator();
  if (!anim || anim->actions().empty()) return;
  const int n = int(anim->actions().size());
  // With no current action (a negative index) stepping counts from 0, so +1 goes to index 1 and -1
  // to the last action.
  const int base = anim->current() >= 0 ? anim->current() : 0;
  // C++ keeps the sign of the dividend in %, hence the added n. With 5 actions, base 0 and delta
  // -1: -1 % 5 is -1, plus 5 is 4, the last one.
  const int idx = ((base + delta) % n + n) % n;
  select_action(app, idx);
  flash(app.toast, anim->actions()[size_t(idx)].name);
}

void frame_step(App& app, int delta) {
  Animator* anim = app.animator();
  const Clip* clip = anim ? anim->clip() : nullptr;
  // This also keeps the modulo below away from a frame count of zero.
  if (!clip || clip->nframes <= 1) return;
  app.playback.playing = false;
  const int64_t n = clip->nframes;
  // The position can lie between frames, so it is rounded before the step. With 30 frames, 29.7
  // rounds to 30, which is frame 0 after wrapping: +1 gives 31 % 30 = 1 and -1 gives 29.
  const int64_t frame = ((int64_t(round_half_even(anim->frame())) + delta) % n + n) % n;
  anim->set_frame(double(frame));
  flash(app.toast, t("key.frame_at", frame, n - 1));
}

void play_pause(App& app) {
  Animator* anim = app.animator();
  if (!anim || !anim->clip()) return;
  // Only the viewer's flag changes here; the animator's own flag picks it up in the next
  // playback_step.
  app.playback.playing = !app.playback.playing;
  flash(app.toast, t(app.playback.playing ? "key.playing" : "key.paused"));
}

void first_frame(App& app) {
  Animator* anim = app.animator();
  if (!anim || !anim->clip()) return;
  app.playback.playing = false;
  anim->set_frame(0.0);
  flash(app.toast, t("key.frame_first"));
}

bool pause_for_recording(App& app) {
  // Read before it is cleared, since the caller needs the old value for restore_after_recording.
  const bool was = app.playback.playing;
  app.playback.playing = false;
  return was;
}

void restore_after_recording(App& app, bool playing) { app.playback.playing = playing; }

// ---- panel --------------------------------------------------------------------------
void draw_anim_section(App& app) {
  Animator* anim = app.animator();
  if (!anim || anim->actions().empty()) return;
  if (!sec("sec.anim", true)) return;
  const std::vector<AnimAction>& actions = anim->actions();
  const float width = std::max(40.0f, ImGui::GetWindowWidth() - 90.0f);

  const int cur = anim->current();
  // With no current action the closed combo shows the first name, but cur stays negative, so no
  // row is marked selected and picking the first one still selects it.
  const size_t shown = cur >= 0 ? size_t(cur) : 0;
  ImGui::SetNextItemWidth(width);
  if (ImGui::BeginCombo(with_id(t("anim.action"), "anim.action").c_str(), actions[shown].name.c_str())) {
    for (size_t i = 0; i < actions.size(); ++i) {
      // The row index keeps the IDs apart when two actions share a name.
      ImGui::PushID(int(i));
      const bool selected = int(i) == cur;
      // Picking the current action again does nothing, so it neither restarts playback nor refits
      // the camera.
      if (ImGui::Selectable(actions[i].name.c_str(), selected) && !selected) select_action(app, int(i));
      if (selected) ImGui::SetItemDefaultFocus();
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }

  // Asked for after the combo, so a choice made there shows its own clip in this same frame.
  if (const Clip* clip = anim->clip()) {
    if (ImGui::Button(with_id(app.playback.playing ? t("btn.pause") : t("btn.play"), "anim.play").c_str()))
      app.playback.playing = !app.playback.playing;
    ImGui::SameLine();
    muted(t("anim.frames_fps", clip->nframes, anim->fps()));
    // The frame shown: a position just below the count rounds up to it and
    // shows frame 0, as the pose does.
    // The slider's range stays within what an int slider takes (half the
    // int range); the clip reader already refuses spans beyond 16 M frames.
    const int64_t top = std::clamp<int64_t>(clip->nframes - 1, 0, INT_MAX / 2);
    int frame = int(std::min<int64_t>(round_half_even(anim->frame()) % clip->nframes, top));
    const int last = int(top);
    ImGui::SetNextItemWidth(width);
    // True only when the user changes the value, so drawing the moving slider does not pause
    // playback.
    if (ImGui::SliderInt(with_id(t("anim.frame"), "anim.frame").c_str(), &frame, 0, last)) {
      app.playback.playing = false;
      anim->set_frame(double(frame));
    }
  } else {
    muted(t("anim.no_clip"));
  }

  if (cur >= 0) {
    const AnimAction& a = actions[size_t(cur)];
    if (ImGui::SmallButton(with_id(t("anim.copy_name"), "anim.copy_name").c_str()))
      copy(app.toast, a.name, a.name);
    item_tooltip(t("anim.copy_name_hint"));
    if (!a.stck_path.empty()) {
      if (ImGui::SmallButton(with_id(t("anim.copy_stck"), "anim.copy_stck").c_str()))
        copy(app.toast, a.stck_path, last_component(a.stck_path));
      item_tooltip(a.stck_path);
    }
  }
  // Outside the block above because the list does not depend on a current action.
  if (ImGui::SmallButton(with_id(t("anim.copy_list"), "anim.copy_list").c_str()))
    copy(app.toast, actions_text(anim), t("anim.count", actions.size()));
}

}  // namespace tessaro
