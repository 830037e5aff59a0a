/*
 * Writes one RGB image as a PNG through libpng, passing the bytes to a ByteSink. write_png_rgb()
 * checks the image and prepares the row pointers, then encode() runs libpng. The callbacks share a
 * State: a refused write or a libpng error leaves its text there and jumps back into encode(),
 * which frees libpng's structs.
 */
#include "image/png_writer.h"

#include <png.h>

#include <csetjmp>
#include <vector>

namespace tessaro {

namespace {

struct State {
  ByteSink* sink;
  std::string error;
};

void on_write(png_structp png, png_bytep data, png_size_t length) {
  auto* st = static_cast<State*>(png_get_io_ptr(png));
  if (!st->sink->write(data, length)) png_error(png, "write failed");
}

// Given a null flush callback, libpng would install its stdio default, which treats the State
// pointer as a FILE*.
void on_flush(png_structp) {}

void on_error(png_structp png, png_const_charp msg) {
  auto* st = static_cast<State*>(png_get_error_ptr(png));
  if (st->error.empty()) st->error = std::string("PNG: ") + (msg ? msg : "libpng error");
  // libpng requires that an error handler does not return. The temporary strings above are already
  // destroyed, which matters because the jump runs no destructors.
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// No object with a destructor may live in the frame setjmp returns into, so
// the caller owns the state and the row pointers.
void encode(State& st, const RgbImage& image, std::vector<png_bytep>& rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &st, on_error, on_warning);
  if (!png) {
    st.error = "PNG: cannot start the encoder";
    return;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    st.error = "PNG: cannot start the encoder";
    return;
  }
  // Later libpng errors land here with st.error set; png and info were assigned before setjmp, so
  // their values still hold.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return;
  }
  png_set_write_fn(png, &st, on_write, on_flush);
  png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
}

}  // namespace

std::string write_png_rgb(ByteSink& sink, const RgbImage& image) {
  if (image.width < 1 || image.height < 1 || image.pixels.size() != image.pixel_count() * 3)
    return "PNG: malformed image";
  std::vector<png_bytep> rows(size_t(image.height));
  for (int y = 0; y < image.height; ++y)
    rows[size_t(y)] = const_cast<png_bytep>(&image.pixels[size_t(y) * size_t(image.width) * 3]);
  State st{&sink, {}};
  encode(st, image, rows);
  return st.error;
}

}  // namespace tessaro
