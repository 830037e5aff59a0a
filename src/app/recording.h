// Recording in the viewer: the GL side of the recorder (image/recorder.h).
// A recording drives the animation itself, one clip frame per drawn frame,
// and reads each frame back after the model, the axes gizmo and the effects
// are drawn and before the interface, so no panel is in the file.
//
// Owner: recording.cpp, the only code that writes a Recording; the rest of
// the viewer goes through the functions below.
//
// Sections:
//   state      Recording, the App's recording member
//   viewer     record_start, record_tick, record_interrupt, record_frame,
//              record_selftest_step
//   panel      draw_record_section, open_output_dir, output_dir
#pragma once

#include <optional>
#include <string>

#include "image/recorder.h"

namespace tessaro {

class App;

// ---- state ---------------------------------------------------------------------
struct Recording {
  Recording();
  Recorder recorder;
  std::string rec_mode = "gif";  // "gif" or "png", the panel's choice
  float rec_scale = 0.5f;        // 0.25 to 1.0
  bool rec_resume = true;        // the play flag to restore afterwards
  std::string rec_last;          // path of the last written recording
  bool selftest_done = false;    // TESSARO_SELFTEST_REC has started its recording
};

// ---- viewer --------------------------------------------------------------------
// The folder recordings go to now: the program's folder, or on Linux its
// fall-back when that is not writable.
std::string output_dir();

// Begins a recording of the open model with the panel's mode and scale
// (the Record button, the P key, TESSARO_SELFTEST_REC); nothing when one
// is running.
void record_start(App& app);
// Once per frame while a recording runs, after the view and before the
// interface is drawn: captures the frame of the framebuffer (w x h pixels)
// and, on the frame that ends the recording, reports the result.
void record_tick(App& app, int width, int height);
// Stops a running recording without a file, reporting "запись прервана"
// (another model is opened, the window closes).
void record_interrupt(App& app);
// The clip frame the animator must show, while a recording runs.
std::optional<int> record_frame(const App& app);
bool recording_active(const App& app);
// TESSARO_SELFTEST_REC: on the first frame with an open model and no
// recording running, sets the mode, starts and prints the started line.
void record_selftest_step(App& app);

// ---- panel ---------------------------------------------------------------------
// The Recording section of the main panel (drawn after Textures).
void draw_record_section(App& app);
// Shows the output folder: the file manager on Windows, elsewhere its path
// is copied.
void open_output_dir(App& app);

}  // namespace tessaro
