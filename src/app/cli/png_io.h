// PNG output: RGBA images with optional text chunks (screenshots, --texture).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_writer.h"

namespace tessaro {

using PngTexts = std::vector<std::pair<std::string, std::string>>;

// zlib's effort for the image data: libpng's default (6), or the fast level
// the bulk exports use (files about 8 % larger, written several times
// faster).
constexpr int kPngLevelDefault = 6;
constexpr int kPngLevelFast = 3;

// Encodes the image as write_png_rgba does (same chunks), into `out`
// instead of a file. Returns "" on success, else the failure's text.
std::string encode_png_rgba(std::string& out, int width, int height, const uint8_t* rgba,
                            const PngTexts& texts = {}, int level = kPngLevelDefault);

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
                           WriteMode mode = WriteMode::replace, bool* name_taken = nullptr,
                           int level = kPngLevelDefault);

// The text chunks (tEXt, and uncompressed iTXt) before the image data of
// PNG `bytes`, in file order. Throws std::runtime_error for bytes that are
// not a PNG.
PngTexts read_png_texts(const std::string& bytes);

}  // namespace tessaro
