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
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro {

// ---- Image -----------------------------------------------------------------
// How a PixelBuffer's block is freed: new[] unless a decoder's own function.
struct PixelRelease {
  void (*fn)(void*) = nullptr;
  void operator()(uint8_t* p) const;
};

// The bytes of a decoded picture: one block, filled by the decoder that made
// it (a decoder's own buffer is adopted, never copied, and a fresh one is not
// zero-filled first). The subset of std::vector's interface the program uses.
class PixelBuffer {
 public:
  using value_type = uint8_t;
  using size_type = size_t;
  using iterator = uint8_t*;
  using const_iterator = const uint8_t*;

  PixelBuffer() = default;
  // A copy of the bytes (pictures built in code).
  PixelBuffer(const std::vector<uint8_t>& bytes);  // NOLINT: converts like the vector it stands for
  PixelBuffer(std::initializer_list<uint8_t> bytes);
  PixelBuffer(const PixelBuffer& other);
  PixelBuffer& operator=(const PixelBuffer& other);
  PixelBuffer(PixelBuffer&&) noexcept = default;
  PixelBuffer& operator=(PixelBuffer&&) noexcept = default;

  // n bytes whose values are whatever the memory held: the caller writes
  // every one of them.
  static PixelBuffer uninitialised(size_t n);
  // Takes over a block of n bytes that `release` frees.
  static PixelBuffer adopt(uint8_t* data, size_t n, void (*release)(void*));

  // As std::vector: keeps the first bytes, zero-fills any new ones.
  void resize(size_t n);
  void assign(const uint8_t* first, const uint8_t* last);

  uint8_t* data() { return data_.get(); }
  const uint8_t* data() const { return data_.get(); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  uint8_t& operator[](size_t i) { return data_.get()[i]; }
  const uint8_t& operator[](size_t i) const { return data_.get()[i]; }
  iterator begin() { return data(); }
  iterator end() { return data() + size_; }
  const_iterator begin() const { return data(); }
  const_iterator end() const { return data() + size_; }
  bool operator==(const PixelBuffer& other) const;

 private:
  std::unique_ptr<uint8_t[], PixelRelease> data_;
  size_t size_ = 0;
};

// width x height pixels, 4 bytes each (R, G, B, A), rows from top to bottom,
// no padding between rows.
struct Image {
  int width = 0;
  int height = 0;
  PixelBuffer rgba;
};

// Largest width or height any decoder accepts.
constexpr int MAX_TEXTURE_DIM = 32768;

// What a decode may produce, decided from the header before any pixel is
// decoded: a side above `max_side` (the GPU's limit: GL_MAX_TEXTURE_SIZE in
// the window) or more than `max_bytes` of RGBA is refused.
constexpr int DEFAULT_MAX_TEXTURE_SIDE = 16384;
constexpr uint64_t MAX_TEXTURE_BYTES = 256ull << 20;
struct TextureLimits {
  int max_side = DEFAULT_MAX_TEXTURE_SIDE;
  uint64_t max_bytes = MAX_TEXTURE_BYTES;
};

// ---- by content --------------------------------------------------------------
enum class TextureKind { Unknown, Dds, Png, Jpeg, Bmp, Tga };

// The image format the bytes hold (Tga when the 18-byte header is plausible,
// since TGA has no signature), or Unknown.
TextureKind sniff_texture(std::string_view bytes);
const char* texture_kind_name(TextureKind kind);

// The format and size the header declares; throws FormatError when there is
// no readable header or its size is not plausible for the bytes. Decodes no
// pixel.
struct TextureHeader {
  TextureKind kind = TextureKind::Unknown;
  int width = 0;
  int height = 0;
  uint64_t rgba_bytes() const { return uint64_t(width) * uint64_t(height) * 4; }
};
TextureHeader texture_header(std::string_view bytes);

// Throws FormatError when the header's image is beyond the limits.
void check_texture_limits(const TextureHeader& header, const TextureLimits& limits);

// Decodes any supported image; throws FormatError with a text naming the
// format and the fault.
Image decode_texture(std::string_view bytes, const TextureLimits& limits = {});

// Reads the file (IoError when it cannot) and decodes it. `check`, when
// given, sees the header before the pixels are read or decoded and may throw
// to refuse the image.
Image load_texture_file(const std::string& path, const TextureLimits& limits = {},
                        const std::function<void(const TextureHeader&)>& check = nullptr);

// ---- DDS -------------------------------------------------------------------
// Decodes the top mip level (first face of a cube map) of a DDS file.
Image decode_dds(std::string_view bytes, const TextureLimits& limits = {});
// The DDS header's size; throws FormatError as decode_dds does.
TextureHeader dds_header(std::string_view bytes);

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
