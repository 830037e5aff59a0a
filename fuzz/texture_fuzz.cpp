// Any byte string either decodes to a consistent image within the texture
// limits, agreeing with its header, or fails with a FormatError; the first
// bytes also pick a forced DDS header so the block decoders see hostile
// dimensions and layouts. The seeds include headers that declare large
// images (decompression bombs), so the limits are reached.
#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/error.h"
#include "formats/texture.h"

namespace {

void check(std::string_view bytes) {
  try {
    tessaro::Image img = tessaro::decode_texture(bytes);
    if (img.width <= 0 || img.height <= 0) __builtin_trap();
    if (img.rgba.size() != size_t(img.width) * size_t(img.height) * 4) __builtin_trap();
    const tessaro::TextureLimits limits;
    if (img.width > limits.max_side || img.height > limits.max_side) __builtin_trap();
    if (img.rgba.size() > limits.max_bytes) __builtin_trap();
    const tessaro::TextureHeader head = tessaro::texture_header(bytes);
    if (head.width != img.width || head.height != img.height) __builtin_trap();
  } catch (const tessaro::FormatError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check(bytes);
  // The same bytes behind a "DDS " signature: the DDS header parser gets
  // every input, not only those that start with the signature.
  if (size >= 4 && bytes.substr(0, 4) != "DDS ") {
    std::string dds = "DDS " + std::string(bytes.substr(4));
    check(dds);
  }
  return 0;
}
