// Texture fixtures: DDS of every layout the decoders read, TGA in both row
// orders, BMP, and PNG and JPEG through stb_image_write. Pixels are given as
// an Image (RGBA, top row first) and reduced to the layout's bits by keeping
// each channel's top bits.
#pragma once

#include <cstdint>
#include <string>

#include "formats/texture.h"

namespace tessaro::testing {

// A deterministic picture with every channel varying (and alpha too when
// `alpha`), so that a swapped channel or a flipped row shows.
Image pattern_image(int width, int height, bool alpha = true, uint32_t seed = 1);

// The 128-byte header ("DDS " included) of a one-level image.
std::string dds_header(uint32_t width, uint32_t height, uint32_t pf_flags, uint32_t fourcc,
                       uint32_t bit_count, uint32_t rmask, uint32_t gmask, uint32_t bmask, uint32_t amask);
uint32_t fourcc_code(const char* four);

// A DXT DDS (kind 1, 3 or 5) from ready blocks.
std::string dds_dxt_blocks(int width, int height, int kind, const std::string& blocks);
// The blocks stb_dxt makes of an image (DXT1 with its 1-bit alpha ignored).
std::string encode_dxt_blocks(const Image& img, int kind);

// The uncompressed layouts.
enum class DdsLayout { A8R8G8B8, X8R8G8B8, R8G8B8, R5G6B5, A1R5G5B5, A4R4G4B4, L8, A8L8 };
const char* dds_layout_name(DdsLayout layout);
std::string dds_packed(const Image& img, DdsLayout layout);
// What the decoder must give for `img` stored in `layout`: each channel's
// kept bits widened by repeating them; absent alpha 255; grey from red.
Image expected_packed(const Image& img, DdsLayout layout);

// TGA: `channels` 1 (grey from red), 3 or 4; `top_first` sets the origin bit.
std::string tga(const Image& img, int channels, bool top_first, bool rle = false);
// 24-bit bottom-up BMP (alpha dropped).
std::string bmp24(const Image& img);
std::string png(const Image& img);
std::string jpeg(const Image& img, int quality = 95);

// A valid black one-bit greyscale PNG of any size whose pixel data deflates
// to about a 160th of its rows (fixed Huffman runs of 258 zero bytes): a
// decompression bomb of a few hundred kilobytes. Nothing of full size is
// built while writing it.
std::string png_bomb(uint32_t width, uint32_t height);

}  // namespace tessaro::testing
