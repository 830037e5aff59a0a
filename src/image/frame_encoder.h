// Encoding a recording while it is being captured.
//
// The caller pushes each frame as soon as it has it (already at its final
// size); a worker thread reduces it to its palette and writes it to the
// sink while the caller draws the next frames. At most `queue_limit` frames
// wait, so memory stays bounded whatever the clip's length: a caller that
// outruns the worker waits in push(). The bytes written are exactly those of
// writing every frame in one go at the end.
//
// The sink belongs to the worker from construction until finish() or
// cancel() returns; the caller must not use it meanwhile.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "image/image.h"
#include "image/sink.h"

namespace tessaro {

enum class RecordMode { gif, png };

class FrameEncoder {
 public:
  // gif: every frame reduced by median cut to its own palette, delays from
  // frame_delay(i, fps). png: the first frame as an RGB PNG; later frames
  // are ignored.
  FrameEncoder(RecordMode mode, double fps, ByteSink& sink, size_t queue_limit = 3);
  ~FrameEncoder();  // cancels when neither finish() nor cancel() ran
  FrameEncoder(const FrameEncoder&) = delete;
  FrameEncoder& operator=(const FrameEncoder&) = delete;

  // Queues a frame; every frame must have the first one's size. Returns
  // false once encoding has failed (the frame is then dropped).
  bool push(RgbImage frame);
  // Waits until every queued frame is written and completes the stream.
  // "" or the first failure.
  std::string finish();
  // Stops at once: waiting frames are dropped and the stream is left
  // incomplete (its owner discards it).
  void cancel();

  // The first failure so far, or "".
  std::string error() const;
  // Frames written to the sink so far.
  int written() const;

 private:
  void run();

  RecordMode mode_;
  double fps_;
  ByteSink& sink_;
  size_t limit_;

  mutable std::mutex mu_;
  std::condition_variable changed_;
  std::deque<RgbImage> queue_;
  bool closing_ = false;    // no more frames will come
  bool cancelled_ = false;  // drop what is left
  std::string error_;
  int written_ = 0;
  std::thread worker_;
};

}  // namespace tessaro
