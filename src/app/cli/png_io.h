// PNG output: RGBA images with optional text chunks (screenshots, --texture).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tessaro {

using PngTexts = std::vector<std::pair<std::string, std::string>>;

// zlib's effort for the image data: libpng's default (6), or the fast level
// the bulk texture export uses (files a few per cent larger, written several
// times faster).
constexpr int kPngLevelDefault = 6;
constexpr int kPngLevelFast = 3;

// Encodes a width x height 8-bit RGBA image (rows top first, 4 bytes a
// pixel, no padding) as PNG bytes into `out`. `texts` are (key, UTF-8 value)
// pairs written in order before the image data: a plain tEXt chunk when the
// value is ASCII, an iTXt chunk otherwise. Returns "" on success, else the
// failure's text.
std::string encode_png_rgba(std::string& out, int width, int height, const uint8_t* rgba,
                            const PngTexts& texts = {}, int level = kPngLevelDefault);

// Encodes as above and writes the file `path` (UTF-8) in the file writer's
// replace mode: an old file stays whole until the new one is complete, and
// a failed write leaves no partial file behind. Returns "" or the failure.
std::string write_png_rgba(const std::string& path, int width, int height, const uint8_t* rgba,
                           const PngTexts& texts = {}, int level = kPngLevelDefault);

// The text chunks (tEXt, and uncompressed iTXt) before the image data of
// PNG `bytes`, in file order. Throws std::runtime_error for bytes that are
// not a PNG.
PngTexts read_png_texts(const std::string& bytes);

}  // namespace tessaro
