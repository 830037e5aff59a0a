// Texture decoding: every image a client holds, recognised by its content.
//
// Sections:
//   Image          the decoded picture (8-bit RGBA, top row first)
//   by content     sniff_texture, decode_texture, load_texture_file
//   DDS            decode_dds and the DXT block decoders
//
// DDS (DXT1, DXT3, DXT5 and the uncompressed layouts) is decoded by our own
// code; PNG, JPEG, BMP and TGA go through stb_image. The format comes from
// the bytes, never from the file name: a ".dds" file that holds JPEG data is
// decoded as JPEG. Every decoder compares the dimensions with the bytes before
// it allocates, so a damaged or hostile file fails with FormatError and never
// makes the decoder allocate more than the file can justify.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro {

// ---- Image -----------------------------------------------------------------
// width x height pixels, 4 bytes each (R, G, B, A), rows from top to bottom,
// no padding between rows.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
};

// Largest width or height any decoder accepts.
constexpr int MAX_TEXTURE_DIM = 32768;

// ---- by content --------------------------------------------------------------
enum class TextureKind { Unknown, Dds, Png, Jpeg, Bmp, Tga };

// The image format the bytes hold (Tga when the 18-byte header is plausible,
// since TGA has no signature), or Unknown.
TextureKind sniff_texture(std::string_view bytes);
const char* texture_kind_name(TextureKind kind);

// Decodes any supported image; throws FormatError with a text naming the
// format and the fault.
Image decode_texture(std::string_view bytes);

// Reads the file whole (IoError when it cannot) and decodes it.
Image load_texture_file(const std::string& path);

// ---- DDS -------------------------------------------------------------------
// Decodes the top mip level (first face of a cube map) of a DDS file.
Image decode_dds(std::string_view bytes);

// Block decoders. `blocks` holds ceil(width / 4) x ceil(height / 4) blocks,
// row by row (8 bytes a block for DXT1, 16 for DXT3 and DXT5); `out` receives
// width x height RGBA pixels, top row first. Blocks that overhang the right
// or bottom edge are cropped. The caller guarantees both buffers' sizes.
//
// Endpoint colours widen 5 and 6 bits to 8 by repeating their top bits; the
// in-between colours and alphas are the widened values mixed with truncating
// integer division, ((2a + b) / 3, (a + b) / 2, (6a + b) / 7, ...). DXT1 with
// colour0 <= colour1 is the three-colour mode whose fourth entry is
// transparent black; DXT3 and DXT5 always use the four-colour mode.
void decode_dxt1(const uint8_t* blocks, int width, int height, uint8_t* out);
void decode_dxt3(const uint8_t* blocks, int width, int height, uint8_t* out);
void decode_dxt5(const uint8_t* blocks, int width, int height, uint8_t* out);
// decode_dxt5 without SIMD: the path of targets without SSE2, the same pixels.
void decode_dxt5_portable(const uint8_t* blocks, int width, int height, uint8_t* out);

}  // namespace tessaro
