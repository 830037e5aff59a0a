// Animated GIF output through giflib, one frame at a time.
//
// The stream is GIF89a: a logical screen of the first frame's size without a
// global colour table, the NETSCAPE2.0 application extension with a loop
// count of 0 (repeat forever), then for every frame a graphics control
// extension (its delay in hundredths of a second, disposal method 2,
// "restore to background", no transparency) and the full-size image with its
// own local colour table. A palette keeps every entry it is given; it is
// padded with black to the power of two the format needs.
#pragma once

#include <string>
#include <vector>

#include "image/image.h"
#include "image/sink.h"

struct GifFileType;

namespace tessaro {

class GifWriter {
 public:
  explicit GifWriter(ByteSink& sink) : sink_(sink) {}
  ~GifWriter();
  GifWriter(const GifWriter&) = delete;
  GifWriter& operator=(const GifWriter&) = delete;

  // Writes the header, the screen and the loop extension. "" or the error.
  std::string begin(int width, int height);
  // Appends a frame of the screen's size. `delay_ms` is stored in
  // hundredths of a second, rounded to the nearest.
  std::string add_frame(const IndexedImage& frame, int delay_ms);
  // Writes the trailer and releases giflib's state.
  std::string finish();

 private:
  std::string fail(int code);

  ByteSink& sink_;
  GifFileType* gif_ = nullptr;
  int width_ = 0, height_ = 0;
  std::string error_;
  std::vector<uint8_t> line_;  // giflib masks the pixels it is given in place
};

// All frames in one go (every frame the first one's size).
std::string write_gif(ByteSink& sink, const std::vector<IndexedImage>& frames,
                      const std::vector<int>& delays_ms);

}  // namespace tessaro
