/*
 * Turns captured frames into one published GIF or PNG file. start() only stores the settings; the
 * first add_frame() calls begin(), which fixes the output size, opens the part file and starts the
 * encoder. Each frame then passes through fit() into the encoder's queue, and the one that brings
 * done_ up to total_ runs finish(), which publishes the file. Failures go through end_with(),
 * which calls drop() to release the encoder before the file it writes to.
 */
#include "image/recorder.h"

#include <algorithm>
#include <cmath>

#include "image/recording.h"
#include "platform/file_writer.h"

namespace tessaro {

namespace {

class WriterFile : public RecordingFile {
 public:
  std::string open(const std::string& path) override { return w_.open(path, WriteMode::create_new); }
  bool write(const void* data, size_t size) override {
    return w_.write(std::string_view(static_cast<const char*>(data), size));
  }
  std::string publish(const std::string& path, bool* taken) override {
    std::string err = w_.commit_as(path);
    *taken = !err.empty() && w_.name_taken();
    return err;
  }
  void discard() override { w_.abort(); }
  std::string write_error() const override { return w_.error(); }

 private:
  FileWriter w_;
};

}  // namespace

std::unique_ptr<RecordingFile> make_writer_file() { return std::make_unique<WriterFile>(); }

Recorder::Recorder(FileFactory files, FolderFn folder)
    : files_(std::move(files)), folder_fn_(std::move(folder)) {}

Recorder::~Recorder() { drop(); }

void Recorder::start(std::string_view mode, std::string_view model_name, double nframes, double fps,
                     double scale) {
  drop();
  active_ = true;
  mode_ = mode == "png" ? RecordMode::png : RecordMode::gif;
  // Truncates and caps the count so that it fits an int: 12.7 gives 12, 1e12 gives 1000000000, and
  // NaN or 0.5 gives 1.
  total_ = std::isfinite(nframes) && nframes >= 1 ? int(std::min(nframes, 1e9)) : 1;
  done_ = 0;
  fps_ = std::isfinite(fps) && fps > 0 ? fps : 15.0;
  stem_ = safe_name(model_name);
  result_.clear();
  error_.clear();
  scale_ = std::isfinite(scale) && scale > 0 ? scale : 1.0;
  if (mode_ == RecordMode::png) total_ = 1;
  out_w_ = out_h_ = 0;
}

void Recorder::drop() {
  // The worker writes to *file_ until cancel() returns, so the encoder has to go before the file
  // is discarded.
  if (encoder_) encoder_->cancel();
  encoder_.reset();
  if (file_) file_->discard();
  file_.reset();
  // Each resampler is built for one output size, so none may survive into a recording with
  // another.
  resamplers_.clear();
}

void Recorder::cancel() {
  drop();
  active_ = false;
  done_ = 0;
}

void Recorder::end_with(const std::string& error) {
  drop();
  error_ = error;
  result_.clear();
  active_ = false;
}

void Recorder::fail(const std::string& error) {
  // When idle this does nothing, so a late failure cannot erase the result of a finished
  // recording.
  if (active_) end_with(error);
}

bool Recorder::begin(const RgbImage& first) {
  std::string err;
  folder_ = folder_fn_ ? folder_fn_(&err) : std::string();
  if (folder_.empty()) {
    end_with(err.empty() ? std::string("no folder to write into") : err);
    return false;
  }
  out_w_ = first.width;
  out_h_ = first.height;
  if (scale_ != 1.0) {
    // Truncates, but never below one pixel: width 101 at scale 0.5 gives 50, width 1 at 0.5 gives
    // 1.
    out_w_ = std::max(1, int(first.width * scale_));
    out_h_ = std::max(1, int(first.height * scale_));
  }
  const char* ext = mode_ == RecordMode::png ? "png" : "gif";
  file_ = files_();
  // This name only places the part file; finish() looks for a free one again when publishing.
  // file_ is already set, so a failed open is discarded by end_with().
  err = file_->open(unique_path(folder_, stem_, ext));
  if (!err.empty()) {
    end_with(err);
    return false;
  }
  encoder_ = std::make_unique<FrameEncoder>(mode_, fps_, *file_, QUEUE_LIMIT);
  return true;
}

RgbImage Recorder::fit(RgbImage frame) {
  if (frame.width == out_w_ && frame.height == out_h_) return frame;
  // One resampler is kept per input size; the lookup inserts a null pointer for a new size, filled
  // on the next line.
  auto& r = resamplers_[{frame.width, frame.height}];
  if (!r) r = std::make_unique<LanczosResampler>(frame.width, frame.height, out_w_, out_h_);
  return r->resample(frame);
}

bool Recorder::finish() {
  std::string err = encoder_->finish();
  encoder_.reset();
  if (!err.empty()) {
    // The file's own message says why a write failed, so it replaces the encoder's more general
    // one.
    if (!file_->write_error().empty()) err = file_->write_error();
    end_with(err);
    return true;
  }
  const char* ext = mode_ == RecordMode::png ? "png" : "gif";
  // Another program (or another window) may take a name between the look-up
  // and the publication; the next free number is taken then.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string path = unique_path(folder_, stem_, ext);
    bool taken = false;
    err = file_->publish(path, &taken);
    if (err.empty()) {
      file_.reset();
      resamplers_.clear();
      result_ = path;
      active_ = false;
      return true;
    }
    // Only a taken name is worth another try; other publishing errors end the recording at once.
    if (!taken) break;
  }
  end_with(err);
  return true;
}

bool Recorder::add_frame(RgbImage frame) {
  if (!active_) return false;
  if (frame.width < 1 || frame.height < 1 || frame.pixels.size() != frame.pixel_count() * 3) {
    end_with("empty frame");
    return true;
  }
  done_ += 1;  // captured, whatever becomes of it
  // A failed begin() has already ended the recording through end_with(), hence true.
  if (!encoder_ && !begin(frame)) return true;
  // A false return may stem from an earlier frame, since encoding runs behind the caller.
  if (!encoder_->push(fit(std::move(frame)))) {
    std::string err = encoder_->error();
    if (!file_->write_error().empty()) err = file_->write_error();
    end_with(err.empty() ? std::string("encoding stopped") : err);
    return true;
  }
  // With a total of 1, the same call opens the file, queues the frame and publishes.
  if (done_ >= total_) return finish();
  return false;
}

}  // namespace tessaro
