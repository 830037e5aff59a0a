// Recording in the viewer (see recording.h).
#include "app/recording.h"

#include <imgui.h>

#include <algorithm>
#include <stdexcept>

#include "app/playback.h"
#include "app/ui_helpers.h"
#include "app/viewer.h"
#include "app/viewer_screenshot.h"
#include "i18n.h"
#include "image/recording.h"
#include "platform/console.h"
#include "platform/desktop_dirs.h"
#include "platform/fs.h"
#include "platform/shell.h"
#include "scene/model.h"

namespace tessaro {

namespace {

std::string base_name(const std::string& path) { return path_utf8(fs_path(path).filename()); }

// The end of a recording: playback as it was, the toast, the diagnostic and
// the report line.
void report(App& app) {
  Recording& st = app.recording;
  const Recorder& rec = st.recorder;
  // Comes before the outcome is looked at, so a failed or interrupted recording gives the play
  // flag back as well.
  restore_after_recording(app, st.rec_resume);
  if (!rec.error().empty()) {
    const std::string text = t("rec.failed", rec.error());
    flash(app.toast, text);
    app.diag(Level::error, text);
  } else {
    // Set only on success: after a failure the panel and open_output_dir still refer to the last
    // recording that was written.
    st.rec_last = rec.result();
    flash(app.toast, t("rec.saved", base_name(rec.result())));
    app.diag(Level::info, t("rec.saved_to", rec.result()));
  }
  print_line(record_report_line(rec.result(), rec.done(), rec.error()));
}

}  // namespace

// The recorder receives file writing and folder preparation as callables. The lambda asks for
// recording_dirs() when it is invoked, not when the App is built.
Recording::Recording()
    : recorder(make_writer_file, [](std::string* err) { return prepare_output_dir(recording_dirs(), err); }) {
}

std::string output_dir() { return pick_output_dir(recording_dirs()); }

bool recording_active(const App& app) { return app.recording.recorder.active(); }

// An empty result tells playback_step that the clock drives the animation; otherwise the
// recorder's index does.
std::optional<int> record_frame(const App& app) {
  if (!recording_active(app)) return std::nullopt;
  return app.recording.recorder.frame_index();
}

void record_start(App& app) {
  Recording& st = app.recording;
  // A second start would overwrite rec_resume with the flag already cleared by the first, and
  // playback would stay paused afterwards.
  if (st.recorder.active()) return;
  Animator* anim = app.animator();
  const Clip* clip = anim ? anim->clip() : nullptr;
  // At least one frame is recorded. Without a clip the result is a single still frame at a nominal
  // 15 frames per second.
  const int frames = clip ? int(std::max<int64_t>(1, anim->frame_count())) : 1;
  const double fps = clip ? anim->fps() : 15.0;
  std::string entry, source, ski, action;
  if (auto cur = app.browser.current()) entry = cur->name;
  if (const Model* m = app.model()) {
    source = m->source_path;
    ski = m->ski_path;
  }
  // The index is checked against both ends of the list; otherwise the action part of the name
  // stays empty.
  if (clip && anim->current() >= 0 && anim->current() < int(anim->actions().size()))
    action = anim->actions()[size_t(anim->current())].name;
  // The flag must be saved here, before the first recorded frame, because report later restores
  // playback from it.
  st.rec_resume = pause_for_recording(app);
  st.recorder.start(st.rec_mode, recording_name(app.model() != nullptr, entry, source, ski, action), frames,
                    fps, st.rec_scale);
  flash(app.toast, t("rec.started"));
}

void record_tick(App& app, int width, int height) {
  Recorder& rec = app.recording.recorder;
  if (!rec.active()) return;
  bool ended = false;
  try {
    FrameImage f = read_framebuffer(width, height);
    RgbImage img;
    img.width = f.width;
    img.height = f.height;
    img.pixels = std::move(f.rgb);
    // Returns true on the frame that ends the recording. The image is moved in, so img must not be
    // used afterwards.
    ended = rec.add_frame(std::move(img));
  } catch (const std::exception& e) {
    // A failed readback or add_frame is turned into the recorder's error, so the exception does
    // not leave the frame loop and report takes its failure branch.
    rec.fail(e.what());
    ended = true;
  }
  if (ended) report(app);
}

void record_interrupt(App& app) {
  Recorder& rec = app.recording.recorder;
  if (!rec.active()) return;
  // Must precede report, which picks the failure text by whether the recorder holds an error.
  rec.fail("запись прервана");
  report(app);
}

void record_selftest_step(App& app) {
  Recording& st = app.recording;
  if (st.selftest_done || app.env().rec.empty() || !app.model() || st.recorder.active()) return;
  // Set before starting, so this step makes one attempt per run, whatever its outcome.
  st.selftest_done = true;
  st.rec_mode = app.env().rec;
  record_start(app);
  // Read after record_start, so the printed line describes the recording just begun.
  const Recorder& rec = st.recorder;
  print_line(record_started_line(rec.mode_name(), rec.total(), rec.fps()));
}

void draw_record_section(App& app) {
  if (!app.model() || !sec("sec.rec")) return;
  Recording& st = app.recording;
  // Any mode other than "png" counts as GIF here, so exactly one of the two buttons is lit even
  // for a different text from the environment.
  if (ImGui::RadioButton(t("rec.gif").c_str(), st.rec_mode != "png")) st.rec_mode = "gif";
  ImGui::SameLine();
  if (ImGui::RadioButton(t("rec.png").c_str(), st.rec_mode == "png")) st.rec_mode = "png";
  const Animator* anim = app.animator();
  const Clip* clip = anim ? anim->clip() : nullptr;
  // Only a hint: the start button below stays usable and records a single frame.
  if (st.rec_mode != "png" && (!clip || clip->nframes <= 1)) hint(t("rec.no_clip"));
  ImGui::SetNextItemWidth(std::max(40.0f, ImGui::GetContentRegionAvail().x - 90.0f));
  ImGui::SliderFloat(with_id(t("rec.scale"), "rec.scale").c_str(), &st.rec_scale, 0.25f, 1.0f, "%.2f");
  const Recorder& rec = st.recorder;
  if (rec.active()) {
    ImGui::ProgressBar(float(rec.progress()), ImVec2(-1.0f, 0.0f));
    muted(t("rec.busy", rec.done(), rec.total()));
    // Leaves out the start and folder buttons while a recording runs.
    return;
  }
  if (ImGui::Button(with_id(t("rec.start"), "rec.start").c_str())) record_start(app);
  // The text, including the output_dir lookup, is built on each frame that reaches this line, not
  // just on hover.
  item_tooltip(t("rec.start_hint", output_dir()));
  if (!st.rec_last.empty()) {
    ImGui::SameLine();
    if (ImGui::SmallButton(with_id(t("rec.open_folder"), "rec.open_folder").c_str())) open_output_dir(app);
    muted(base_name(st.rec_last));
  }
}

void open_output_dir(App& app) {
  // The folder of the last recording is the one actually used; before any,
  // the folder a recording would go to.
  const Recording& st = app.recording;
  std::string dir = !st.rec_last.empty() ? path_utf8(fs_path(st.rec_last).parent_path()) : output_dir();
  if (shell_is_windows()) {
    // An empty string means success; otherwise the text becomes a warning in the diagnostics.
    std::string err = shell_reveal(dir, true);
    if (!err.empty()) app.diag(Level::warn, err);
  } else {
    copy(app.toast, dir, dir);
  }
}

}  // namespace tessaro
