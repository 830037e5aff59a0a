/*
 * Encodes recorded frames on a worker thread, so the caller does not wait for compression unless
 * the queue is full. push() hands frames through a bounded queue to run(), which writes them to
 * the sink in order. One mutex guards the queue, flags, error and count, and one condition
 * variable signals both sides. finish() drains the queue, while cancel() drops it; both join the
 * worker.
 */
#include "image/frame_encoder.h"

#include <memory>

#include "image/gif_writer.h"
#include "image/png_writer.h"
#include "image/quantize.h"
#include "image/recording.h"

namespace tessaro {

// A limit of 0 becomes 1, since push() could otherwise never find room; an fps that is not
// positive, NaN included, becomes 15.
FrameEncoder::FrameEncoder(RecordMode mode, double fps, ByteSink& sink, size_t queue_limit)
    : mode_(mode), fps_(fps > 0 ? fps : 15.0), sink_(sink), limit_(queue_limit ? queue_limit : 1) {
  worker_ = std::thread([this] { run(); });
}

FrameEncoder::~FrameEncoder() { cancel(); }

bool FrameEncoder::push(RgbImage frame) {
  std::unique_lock lock(mu_);
  changed_.wait(lock, [&] { return queue_.size() < limit_ || !error_.empty() || cancelled_; });
  // Checked again after the wait, because an error, cancel() or finish() may have come while the
  // queue was full.
  if (!error_.empty() || cancelled_ || closing_) return false;
  queue_.push_back(std::move(frame));
  changed_.notify_all();
  return true;
}

std::string FrameEncoder::finish() {
  {
    std::lock_guard lock(mu_);
    closing_ = true;
    changed_.notify_all();
  }
  if (worker_.joinable()) worker_.join();
  std::lock_guard lock(mu_);
  return error_;
}

void FrameEncoder::cancel() {
  {
    std::lock_guard lock(mu_);
    cancelled_ = true;
    closing_ = true;
    queue_.clear();
    changed_.notify_all();
  }
  // A frame already being encoded is completed first, so this can block for that long.
  if (worker_.joinable()) worker_.join();
}

std::string FrameEncoder::error() const {
  std::lock_guard lock(mu_);
  return error_;
}

int FrameEncoder::written() const {
  std::lock_guard lock(mu_);
  return written_;
}

void FrameEncoder::run() {
  std::unique_ptr<GifWriter> gif;
  if (mode_ == RecordMode::gif) gif = std::make_unique<GifWriter>(sink_);
  int index = 0;
  bool started = false;
  std::string failure;
  for (;;) {
    RgbImage frame;
    {
      std::unique_lock lock(mu_);
      changed_.wait(lock, [&] { return !queue_.empty() || closing_; });
      if (cancelled_) return;
      if (queue_.empty()) break;  // closing, everything written
      frame = std::move(queue_.front());
      queue_.pop_front();
      changed_.notify_all();  // room for the next push
    }
    ++index;
    if (mode_ == RecordMode::png) {
      // Only the first frame is written as PNG; later ones are still taken and counted, so three
      // pushes give one image and written() 3.
      if (index == 1) failure = write_png_rgb(sink_, frame);
      started = true;
    } else {
      if (!started) {
        failure = gif->begin(frame.width, frame.height);
        started = true;
      }
      if (failure.empty()) failure = gif->add_frame(median_cut(frame, 256), frame_delay(index, fps_));
    }
    // giflib's state goes before the failure is made known: its last bytes
    // reach the sink now, not while the caller looks at the sink's error.
    if (!failure.empty()) gif.reset();
    // Locked only after encoding, so push() and error() are not held up by compression.
    std::lock_guard lock(mu_);
    if (!failure.empty()) {
      error_ = failure;
      queue_.clear();
      changed_.notify_all();
      return;
    }
    ++written_;
  }
  // Reached only through finish(); without a single push it reports "no frames" in either mode.
  if (!started)
    failure = "no frames";
  else if (gif)
    failure = gif->finish();
  std::lock_guard lock(mu_);
  if (!failure.empty() && error_.empty()) error_ = failure;
}

}  // namespace tessaro
