// Texture decoding by content: the signature decides the decoder; PNG, JPEG,
// BMP and TGA go through stb_image after a size check of our own.
#include "formats/texture.h"

#include <stb_image.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "formats/error.h"
#include "platform/fs.h"
#include "platform/regular_file.h"

namespace tessaro {
namespace {

// TGA has no signature; its 18-byte header must describe an image stb_image
// can read: colour map type 0 or 1, an image type of 1, 2, 3 (raw) or 9, 10,
// 11 (run-length), a non-zero size and a pixel depth it knows.
bool plausible_tga(std::string_view b) {
  if (b.size() < 18) return false;
  const auto* p = reinterpret_cast<const uint8_t*>(b.data());
  const uint8_t cmap = p[1], type = p[2];
  if (cmap > 1) return false;
  if (type != 1 && type != 2 && type != 3 && type != 9 && type != 10 && type != 11) return false;
  if ((type == 1 || type == 9) != (cmap == 1)) return false;
  const int w = p[12] | (p[13] << 8), h = p[14] | (p[15] << 8);
  if (w == 0 || h == 0) return false;
  const uint8_t bpp = p[16];
  return bpp == 8 || bpp == 15 || bpp == 16 || bpp == 24 || bpp == 32;
}

// The most pixels `size` bytes of each format can describe: the largest
// expansion its coding allows (deflate about 1032:1 on 1-bit rows for PNG,
// one bit for an 8x8 block for JPEG, 128-pixel runs of one byte for TGA, one
// bit a pixel for BMP), plus room for tiny images. Anything larger is damaged
// and is refused before stb_image allocates for it.
uint64_t pixel_budget(TextureKind kind, size_t size) {
  const uint64_t s = size;
  switch (kind) {
    case TextureKind::Png:
      return s * 8 * 1040 + 4096;
    case TextureKind::Jpeg:
      return s * 512 + 4096;
    case TextureKind::Tga:
      return s * 64 + 4096;
    case TextureKind::Bmp:
      return s * 8 + 4096;
    default:
      return 0;
  }
}

uint32_t le16(const uint8_t* p) { return uint32_t(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) { return le16(p) | (le16(p + 2) << 16); }

// stb_image reads zeros past the end of a TGA, BMP or JPEG instead of
// failing, so a cut file would come out as a partly black picture. These
// checks walk the headers (and a TGA's run-length packets) first and refuse
// a file whose pixel data is short.
void check_tga_data(std::string_view b) {
  const auto* p = reinterpret_cast<const uint8_t*>(b.data());
  const uint64_t size = b.size();
  const uint32_t type = p[2], cmap_len = le16(p + 5), cmap_bits = p[7];
  const uint64_t w = le16(p + 12), h = le16(p + 14), bpp = p[16];
  uint64_t pos = 18 + uint64_t(p[0]) + (p[1] ? uint64_t(cmap_len) * ((cmap_bits + 7) / 8) : 0);
  const uint64_t px_bytes = (bpp + 7) / 8, n = w * h;
  if (pos > size) throw FormatError("TGA: truncated header or colour map");
  if (type < 8) {
    if (n * px_bytes > size - pos)
      throw FormatError("TGA: truncated " + std::to_string(w) + "x" + std::to_string(h) +
                        " image: " + std::to_string(n * px_bytes) + " bytes of pixel data needed, " +
                        std::to_string(size - pos) + " present");
    return;
  }
  for (uint64_t count = 0; count < n;) {
    if (pos >= size) throw FormatError("TGA: truncated run-length data");
    const uint8_t head = p[pos++];
    const uint64_t k = (head & 0x7f) + 1;
    pos += (head & 0x80) ? px_bytes : k * px_bytes;
    if (pos > size) throw FormatError("TGA: truncated run-length data");
    count += k;
  }
}

void check_bmp_data(std::string_view b) {
  const auto* p = reinterpret_cast<const uint8_t*>(b.data());
  const uint64_t size = b.size();
  if (size < 26) throw FormatError("BMP: truncated header");
  const uint64_t off = le32(p + 10), hsz = le32(p + 14);
  int64_t w = 0, h = 0;
  uint32_t bpp = 0, comp = 0;
  if (hsz == 12) {
    w = int16_t(le16(p + 18)), h = int16_t(le16(p + 20)), bpp = le16(p + 24);
  } else {
    if (size < 34) throw FormatError("BMP: truncated header");
    w = int32_t(le32(p + 18)), h = int32_t(le32(p + 22)), bpp = le16(p + 28), comp = le32(p + 30);
  }
  if (comp != 0 && comp != 3 && comp != 6) return;  // stb_image refuses the run-length kinds itself
  const uint64_t aw = uint64_t(w < 0 ? -w : w), ah = uint64_t(h < 0 ? -h : h);
  const uint64_t row = (aw * bpp + 31) / 32 * 4;
  if (off > size || row * ah > size - off)
    throw FormatError("BMP: truncated " + std::to_string(aw) + "x" + std::to_string(ah) +
                      " image: " + std::to_string(row * ah) + " bytes of pixel data needed, " +
                      std::to_string(off > size ? 0 : size - off) + " present");
}

void check_jpeg_end(std::string_view b) {
  if (b.rfind("\xff\xd9") == std::string_view::npos)
    throw FormatError("JPEG: truncated (no end-of-image marker)");
}

void release_stb(void* p) { stbi_image_free(p); }

// The header of a PNG, JPEG, BMP or TGA as stb_image reads it.
TextureHeader stb_header(std::string_view bytes, TextureKind kind) {
  const std::string tag = texture_kind_name(kind);
  if (bytes.size() > size_t(INT_MAX)) throw FormatError(tag + ": file too large");
  const auto* p = reinterpret_cast<const stbi_uc*>(bytes.data());
  int w = 0, h = 0, comp = 0;
  if (!stbi_info_from_memory(p, int(bytes.size()), &w, &h, &comp))
    throw FormatError(tag + ": unreadable header (" + std::string(stbi_failure_reason()) + ")");
  if (w <= 0 || h <= 0 || w > MAX_TEXTURE_DIM || h > MAX_TEXTURE_DIM)
    throw FormatError(tag + ": bad dimensions " + std::to_string(w) + "x" + std::to_string(h));
  return {kind, w, h};
}

Image decode_with_stb(std::string_view bytes, TextureKind kind, const TextureLimits& limits) {
  const std::string tag = texture_kind_name(kind);
  const TextureHeader head = stb_header(bytes, kind);
  const int w = head.width, h = head.height;
  check_texture_limits(head, limits);
  if (uint64_t(w) * uint64_t(h) > pixel_budget(kind, bytes.size()))
    throw FormatError(tag + ": " + std::to_string(w) + "x" + std::to_string(h) + " image cannot fit in " +
                      std::to_string(bytes.size()) + " bytes (damaged file)");
  if (kind == TextureKind::Tga) check_tga_data(bytes);
  if (kind == TextureKind::Bmp) check_bmp_data(bytes);
  if (kind == TextureKind::Jpeg) check_jpeg_end(bytes);
  const auto* p = reinterpret_cast<const stbi_uc*>(bytes.data());
  int dw = 0, dh = 0, comp = 0;
  unsigned char* px = stbi_load_from_memory(p, int(bytes.size()), &dw, &dh, &comp, 4);
  if (!px) throw FormatError(tag + ": cannot decode (" + std::string(stbi_failure_reason()) + ")");
  // stb_image's own buffer becomes the image's: no second full-size copy.
  PixelBuffer pixels = PixelBuffer::adopt(px, size_t(dw) * size_t(dh) * 4, release_stb);
  if (dw != w || dh != h) throw FormatError(tag + ": header and image disagree on the size");
  Image img;
  img.width = w;
  img.height = h;
  img.rgba = std::move(pixels);
  return img;
}

}  // namespace

TextureKind sniff_texture(std::string_view b) {
  if (b.starts_with("DDS ")) return TextureKind::Dds;
  if (b.starts_with("\x89PNG\r\n\x1a\n")) return TextureKind::Png;
  if (b.starts_with("\xff\xd8\xff")) return TextureKind::Jpeg;
  if (b.starts_with("BM")) return TextureKind::Bmp;
  if (plausible_tga(b)) return TextureKind::Tga;
  return TextureKind::Unknown;
}

const char* texture_kind_name(TextureKind kind) {
  switch (kind) {
    case TextureKind::Dds:
      return "DDS";
    case TextureKind::Png:
      return "PNG";
    case TextureKind::Jpeg:
      return "JPEG";
    case TextureKind::Bmp:
      return "BMP";
    case TextureKind::Tga:
      return "TGA";
    default:
      return "unknown";
  }
}

// ---- pixels ------------------------------------------------------------------
void PixelRelease::operator()(uint8_t* p) const {
  if (fn)
    fn(p);
  else
    delete[] p;
}

PixelBuffer PixelBuffer::uninitialised(size_t n) {
  PixelBuffer b;
  b.data_.reset(new uint8_t[n > 0 ? n : 1]);
  b.size_ = n;
  return b;
}

PixelBuffer PixelBuffer::adopt(uint8_t* data, size_t n, void (*release)(void*)) {
  PixelBuffer b;
  b.data_ = std::unique_ptr<uint8_t[], PixelRelease>(data, PixelRelease{release});
  b.size_ = n;
  return b;
}

PixelBuffer::PixelBuffer(const std::vector<uint8_t>& bytes) {
  assign(bytes.data(), bytes.data() + bytes.size());
}

PixelBuffer::PixelBuffer(std::initializer_list<uint8_t> bytes) { assign(bytes.begin(), bytes.end()); }

PixelBuffer::PixelBuffer(const PixelBuffer& other) { assign(other.begin(), other.end()); }

PixelBuffer& PixelBuffer::operator=(const PixelBuffer& other) {
  if (this != &other) assign(other.begin(), other.end());
  return *this;
}

void PixelBuffer::resize(size_t n) {
  if (n == size_) return;
  PixelBuffer b = uninitialised(n);
  const size_t keep = std::min(n, size_);
  if (keep) std::memcpy(b.data(), data(), keep);
  if (n > keep) std::memset(b.data() + keep, 0, n - keep);
  *this = std::move(b);
}

void PixelBuffer::assign(const uint8_t* first, const uint8_t* last) {
  const size_t n = size_t(last - first);
  PixelBuffer b = uninitialised(n);
  if (n) std::memcpy(b.data(), first, n);
  *this = std::move(b);
}

bool PixelBuffer::operator==(const PixelBuffer& other) const {
  return size_ == other.size_ && (size_ == 0 || std::memcmp(data(), other.data(), size_) == 0);
}

// ---- limits ------------------------------------------------------------------
void check_texture_limits(const TextureHeader& head, const TextureLimits& limits) {
  const std::string what = std::string(texture_kind_name(head.kind)) + ": " + std::to_string(head.width) +
                           "x" + std::to_string(head.height);
  if (head.width > limits.max_side || head.height > limits.max_side)
    throw FormatError(what + " is larger than the texture size limit " + std::to_string(limits.max_side));
  if (head.rgba_bytes() > limits.max_bytes)
    throw FormatError(what + " would take " + std::to_string(head.rgba_bytes()) +
                      " bytes decoded, more than the limit of " + std::to_string(limits.max_bytes));
}

TextureHeader texture_header(std::string_view bytes) {
  const TextureKind kind = sniff_texture(bytes);
  switch (kind) {
    case TextureKind::Dds:
      return dds_header(bytes);
    case TextureKind::Unknown:
      if (bytes.empty()) throw FormatError("image: empty file");
      throw FormatError("image: unrecognised format (not DDS, PNG, JPEG, BMP or TGA)");
    default:
      return stb_header(bytes, kind);
  }
}

// ---- by content ----------------------------------------------------------------
Image decode_texture(std::string_view bytes, const TextureLimits& limits) {
  const TextureKind kind = sniff_texture(bytes);
  switch (kind) {
    case TextureKind::Dds:
      return decode_dds(bytes, limits);
    case TextureKind::Unknown:
      if (bytes.empty()) throw FormatError("image: empty file");
      throw FormatError("image: unrecognised format (not DDS, PNG, JPEG, BMP or TGA)");
    default:
      return decode_with_stb(bytes, kind, limits);
  }
}

Image load_texture_file(const std::string& path, const TextureLimits& limits,
                        const std::function<void(const TextureHeader&)>& check) {
  // The header decides first, from the file's first bytes: a small file
  // that declares a huge image (or a huge sparse one) is refused before the
  // rest is read. A header that lies further in (a JPEG after large
  // metadata) is read from the whole file.
  constexpr size_t HEAD_BYTES = 64 << 10;
  RegularFile f(path, MAX_BINARY_FILE_BYTES);
  std::string bytes(std::min(f.size(), HEAD_BYTES), '\0');
  bytes.resize(f.read(bytes.data(), bytes.size()));
  const bool whole = bytes.size() == f.size();
  std::optional<TextureHeader> head;
  try {
    head = texture_header(bytes);
  } catch (const FormatError&) {
    if (whole || sniff_texture(bytes) != TextureKind::Jpeg) throw;
  }
  if (head) {
    check_texture_limits(*head, limits);
    if (check) check(*head);
  }
  if (!whole) {
    const size_t got = bytes.size();
    bytes.resize(f.size());
    bytes.resize(got + f.read(bytes.data() + got, bytes.size() - got));
  }
  if (!head && check) check(texture_header(bytes));
  return decode_texture(bytes, limits);
}

}  // namespace tessaro
