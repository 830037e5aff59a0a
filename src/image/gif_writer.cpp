/*
 * Streams an animated GIF into a ByteSink through giflib. GifWriter expects begin() once,
 * add_frame() for each image, then finish(); write_gif() drives that sequence for frames already
 * in memory. giflib hands its output to the on_write callback, which forwards it to the sink. The
 * first failure is kept in error_, and later begin() or add_frame() calls return it without
 * writing more.
 */
#include "image/gif_writer.h"

#include <gif_lib.h>

#include <algorithm>

namespace tessaro {

namespace {

// giflib takes a short count as a failed write, so 0 reports that the sink refused the data.
int on_write(GifFileType* gif, const GifByteType* data, int size) {
  auto* sink = static_cast<ByteSink*>(gif->UserData);
  return sink->write(data, size_t(size)) ? size : 0;
}

std::string gif_error(int code) {
  const char* s = GifErrorString(code);
  return std::string("GIF: ") + (s ? s : "unknown error");
}

}  // namespace

GifWriter::~GifWriter() {
  if (gif_) {
    int err = 0;
    // The trailer is not wanted from an unfinished writer, but giflib has no
    // other way to free its state; the sink is discarded by its owner.
    EGifCloseFile(gif_, &err);
  }
}

std::string GifWriter::fail(int code) {
  if (error_.empty()) error_ = gif_error(code);
  return error_;
}

std::string GifWriter::begin(int width, int height) {
  if (!error_.empty()) return error_;
  if (width < 1 || height < 1 || width > 65535 || height > 65535)
    return error_ = "GIF: image size out of range";
  int err = 0;
  gif_ = EGifOpen(&sink_, on_write, &err);
  // A failed open leaves no gif_ whose Error could be read, so the code comes from err.
  if (!gif_) return fail(err);
  width_ = width;
  height_ = height;
  // The version is written together with the screen descriptor, so it has to be chosen before that
  // call.
  EGifSetGifVersion(gif_, true);
  if (EGifPutScreenDesc(gif_, width, height, 8, 0, nullptr) == GIF_ERROR) return fail(gif_->Error);
  static const GifByteType app[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
  GifByteType loop[] = {1, 0, 0};  // sub-block 1, loop count 0 (little endian)
  if (EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
      EGifPutExtensionBlock(gif_, sizeof app, app) == GIF_ERROR ||
      EGifPutExtensionBlock(gif_, sizeof loop, loop) == GIF_ERROR ||
      EGifPutExtensionTrailer(gif_) == GIF_ERROR)
    return fail(gif_->Error);
  return {};
}

std::string GifWriter::add_frame(const IndexedImage& frame, int delay_ms) {
  if (!error_.empty()) return error_;
  if (!gif_) return error_ = "GIF: frame before the header";
  if (frame.width != width_ || frame.height != height_)
    return error_ = "GIF: frame size differs from the first";
  size_t colours = frame.colour_count();
  if (colours < 1 || colours > 256 || frame.indices.size() != size_t(width_) * size_t(height_))
    return error_ = "GIF: malformed frame";

  GraphicsControlBlock gcb{};
  gcb.DisposalMode = DISPOSE_BACKGROUND;
  gcb.UserInputFlag = false;
  // Adding 5 rounds to the nearest hundredth: 64 ms gives 6, 65 ms gives 7. The clamp fits the
  // 16-bit field and turns a negative delay into 0.
  gcb.DelayTime = std::clamp((delay_ms + 5) / 10, 0, 65535);
  gcb.TransparentColor = NO_TRANSPARENT_COLOR;
  GifByteType ext[4];
  size_t len = EGifGCBToExtension(&gcb, ext);
  if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, int(len), ext) == GIF_ERROR) return fail(gif_->Error);

  // Finds the smallest power of two that holds the palette, at least 2: 5 colours need 3 bits, so
  // 8 entries.
  int bits = 1;
  while ((size_t(1) << bits) < colours) ++bits;
  std::vector<GifColorType> entries(size_t(1) << bits, GifColorType{0, 0, 0});
  for (size_t i = 0; i < colours; ++i)
    entries[i] = GifColorType{frame.palette[3 * i], frame.palette[3 * i + 1], frame.palette[3 * i + 2]};
  ColorMapObject* map = GifMakeMapObject(int(entries.size()), entries.data());
  if (!map) return error_ = "GIF: out of memory";
  int rc = EGifPutImageDesc(gif_, 0, 0, width_, height_, false, map);
  // giflib keeps its own copy of the map, so this one is freed before rc is checked and the error
  // path does not leak it.
  GifFreeMapObject(map);
  if (rc == GIF_ERROR) return fail(gif_->Error);
  line_.assign(frame.indices.begin(), frame.indices.end());
  if (EGifPutLine(gif_, line_.data(), int(line_.size())) == GIF_ERROR) return fail(gif_->Error);
  return {};
}

std::string GifWriter::finish() {
  if (!gif_) return error_.empty() ? (error_ = "GIF: nothing written") : error_;
  int err = 0;
  int rc = EGifCloseFile(gif_, &err);
  // Cleared whatever the close returned, so the destructor does not close the same handle again.
  gif_ = nullptr;
  if (rc == GIF_ERROR && error_.empty()) error_ = gif_error(err);
  return error_;
}

std::string write_gif(ByteSink& sink, const std::vector<IndexedImage>& frames,
                      const std::vector<int>& delays_ms) {
  if (frames.empty()) return "GIF: no frames";
  GifWriter w(sink);
  std::string e = w.begin(frames[0].width, frames[0].height);
  for (size_t i = 0; e.empty() && i < frames.size(); ++i)
    e = w.add_frame(frames[i], i < delays_ms.size() ? delays_ms[i] : 0);
  // Runs after a failed frame too, to release giflib's state; the earlier error in e takes
  // precedence over f.
  std::string f = w.finish();
  return e.empty() ? f : e;
}

}  // namespace tessaro
