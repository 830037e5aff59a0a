// The recorder: one per window, turning captured frames into a GIF of one
// action cycle or a PNG still. It knows nothing of the screen; the viewer
// reads each frame and hands it over.
//
// Idle -> start() -> active, one add_frame() per drawn frame -> the frame
// where done reaches total ends it (file written, or error set) -> idle.
// Frames are scaled as they arrive and encoded on a worker thread
// (FrameEncoder) into a part file beside the target; the part file is
// published under the first free unique_path() name only when complete and
// is removed on any failure, so no half-written file ever has a final name
// and no file is ever replaced.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "image/frame_encoder.h"
#include "image/image.h"
#include "image/resample.h"
#include "image/sink.h"

namespace tessaro {

// The file a recording streams into (the project's file writer in its
// create-without-replacing mode, or a stand-in in tests). Used from the
// encoder's worker thread between open() and the end of encoding, and from
// the recorder's thread otherwise, never from both at once.
class RecordingFile : public ByteSink {
 public:
  // Starts a part file beside `path`, the name the recording would get.
  virtual std::string open(const std::string& path) = 0;
  // Completes the file and publishes it under `path` without replacing
  // anything there. "" on success; when the name is taken sets *taken, and
  // the part file stays for another try under the next name.
  virtual std::string publish(const std::string& path, bool* taken) = 0;
  // Removes the part file (nothing else).
  virtual void discard() = 0;
  // Why the last write() failed.
  virtual std::string write_error() const = 0;
};

// A RecordingFile on the project's file writer: the part file is
// "<path>.part-<pid>" beside the name given to open(), published with
// FileWriter::commit_as.
std::unique_ptr<RecordingFile> make_writer_file();

class Recorder {
 public:
  using FileFactory = std::function<std::unique_ptr<RecordingFile>()>;
  // Returns the folder to write into, created and writable, or "" with
  // *error set.
  using FolderFn = std::function<std::string(std::string* error)>;

  Recorder(FileFactory files, FolderFn folder);
  ~Recorder();

  // Begins a recording: mode "png" when exactly "png", else "gif"; total =
  // max(1, nframes truncated), 1 for a PNG; fps and scale fall back to 15.0
  // and 1.0 when not above 0; stem = safe_name(model_name). A running
  // recording is cancelled first.
  void start(std::string_view mode, std::string_view model_name, double nframes, double fps,
             double scale = 1.0);
  // Stops without writing: the part file is removed, done is 0.
  void cancel();
  // Ends a running recording with `error` (a frame that could not be read,
  // a recording interrupted): the part file is removed, nothing is written.
  void fail(const std::string& error);

  // One captured frame (RGB, top row first, any size: a frame whose size
  // differs from the first one's is resampled to the recording's size).
  // Returns true on the frame that ends the recording (written or failed),
  // false otherwise and when no recording runs.
  bool add_frame(RgbImage frame);

  bool active() const { return active_; }
  RecordMode mode() const { return mode_; }
  const char* mode_name() const { return mode_ == RecordMode::png ? "png" : "gif"; }
  int total() const { return total_; }
  int done() const { return done_; }
  // The clip frame to show now.
  int frame_index() const { return done_; }
  double progress() const { return total_ > 0 ? double(done_) / double(total_) : 0.0; }
  double fps() const { return fps_; }
  double scale() const { return scale_; }
  const std::string& stem() const { return stem_; }
  // Path of the written file; empty until a file is written.
  const std::string& result() const { return result_; }
  // The failure's description; empty when none.
  const std::string& error() const { return error_; }
  // The folder of the running or last recording ("" before the first frame).
  const std::string& folder() const { return folder_; }

  // Frames waiting for the encoder at most; bounds the memory a recording
  // holds.
  static constexpr size_t QUEUE_LIMIT = 3;

 private:
  bool begin(const RgbImage& first);
  RgbImage fit(RgbImage frame);
  bool finish();
  void end_with(const std::string& error);
  void drop();

  FileFactory files_;
  FolderFn folder_fn_;

  bool active_ = false;
  RecordMode mode_ = RecordMode::gif;
  int total_ = 0;
  int done_ = 0;
  double fps_ = 15.0;
  std::string stem_ = "model";
  std::string result_;
  std::string error_;
  double scale_ = 1.0;
  std::string folder_;

  int out_w_ = 0, out_h_ = 0;
  std::map<std::pair<int, int>, std::unique_ptr<LanczosResampler>> resamplers_;
  std::unique_ptr<RecordingFile> file_;
  std::unique_ptr<FrameEncoder> encoder_;
};

}  // namespace tessaro
