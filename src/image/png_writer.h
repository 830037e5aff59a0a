// PNG output through libpng.
#pragma once

#include <string>

#include "image/image.h"
#include "image/sink.h"

namespace tessaro {

// Writes `image` as an 8-bit RGB PNG without text chunks. "" or the error.
std::string write_png_rgb(ByteSink& sink, const RgbImage& image);

}  // namespace tessaro
