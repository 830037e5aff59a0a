// The rules of a recording that need no window: frame delays, file names and
// the printed report line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tessaro {

// The delay in milliseconds of frame i (1-based) of a GIF at `fps` frames a
// second (above 0): the ideal time stamps i * 1000 / fps are rounded to the
// 10 ms grid (exact halves to the even ten) and each delay is the difference
// of two rounded stamps, but never below 20 ms. So the clip's length is kept
// within 10 ms although GIF stores hundredths of a second.
int frame_delay(int i, double fps);

// The delays of frames 1 to n.
std::vector<int> durations(int n, double fps);

// A file-name-safe stem from a model name: "model" for an empty name; every
// character below U+0020 and each of < > : " / \ | ? * becomes "_"; spaces
// and dots are stripped from both ends; "model" when nothing is left.
// Non-ASCII characters are kept as they are.
std::string safe_name(std::string_view name);

// directory/stem.ext when no file (or link, or folder) has that name, else
// the first free one of directory/stem_2.ext, stem_3.ext, ... `ext` is
// given without the dot.
std::string unique_path(const std::string& directory, const std::string& stem, const std::string& ext);

// The name a recording of the open model is given (safe_name makes the
// stem of it): the folder browser's current entry name when there is one,
// else the model's entry file without folder and extension (`source_path`,
// or `ski_path` when that is empty), "model" when no model is open; then,
// when an action is being recorded, "_" and the action's name.
std::string recording_name(bool model_open, const std::string& entry_name, const std::string& source_path,
                           const std::string& ski_path, const std::string& action);

// "TESSARO_SELFTEST: запись начата — формат=gif кадров=30 fps=15.00"
std::string record_started_line(const std::string& mode, int frames, double fps);

// The folder a recording is written into: the first of `candidates` that is
// a folder accepting new files, created with its parents when missing.
// Returns "" when none is, with *error the failure for the first candidate
// (the folder the user expects).
std::string prepare_output_dir(const std::vector<std::string>& candidates, std::string* error);

// The folder prepare_output_dir would choose, without creating anything:
// the first candidate that accepts files or could be created under a folder
// that does; the first candidate when none could.
std::string pick_output_dir(const std::vector<std::string>& candidates);

// The line printed when a recording ends:
//   TESSARO_SELFTEST: запись готова — файл=PATH кадров=N ошибка='ERROR'
// with the written path (empty on failure), the frames captured and the
// error quoted as a script language's repr ('' when there is none).
std::string record_report_line(const std::string& path, int frames, const std::string& error);

}  // namespace tessaro
