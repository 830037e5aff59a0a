// PNG output: RGBA images with optional text chunks (screenshots, --texture).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_writer.h"

namespace tessaro {

// Writes a width x height 8-bit RGBA image (rows top first, 4 bytes a pixel,
// no padding) to `path` (UTF-8) as a PNG. `texts` are (key, UTF-8 value)
// pairs written in order before the image data: a plain tEXt chunk when the
// value is ASCII, an iTXt chunk otherwise. Returns "" on success, else the
// failure's text. The file goes through the file writer in `mode`: an
// existing file is replaced only when the new one is complete (or, with
// create_new, never; `name_taken` then tells that the name was taken), and a
// failed write leaves no partial file behind and removes nothing else.
std::string write_png_rgba(const std::string& path, int width, int height, const uint8_t* rgba,
                           const std::vector<std::pair<std::string, std::string>>& texts = {},
                           WriteMode mode = WriteMode::replace, bool* name_taken = nullptr);

}  // namespace tessaro
