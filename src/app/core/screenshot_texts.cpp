// The screenshot's text chunks (see screenshot_texts.h).
#include "app/core/screenshot_texts.h"

#include <cstdint>

#include "brand.h"

namespace tessaro {

// Produces the key and text pairs stored with a screenshot. The Comment entry passes the
// provenance text through base64_encode, which leaves only ASCII characters in it; the other
// entries are plain brand strings.
std::string base64_encode(std::string_view bytes) {
  static const char* const A = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The cast to uint8_t matters where char is signed: a byte above 127 would otherwise
    // sign-extend and overwrite the neighbouring bits.
    uint32_t v =
        uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
    out += A[v >> 18];
    out += A[(v >> 12) & 63];
    out += A[(v >> 6) & 63];
    out += A[v & 63];
  }
  // One or two bytes left over are padded to a full group of four: "M" becomes "TQ==".
  if (size_t rest = bytes.size() - i; rest) {
    uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | (rest == 2 ? uint32_t(uint8_t(bytes[i + 1])) << 8 : 0);
    out += A[v >> 18];
    out += A[(v >> 12) & 63];
    out += rest == 2 ? A[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> screenshot_texts() {
  return {
      {"Software", std::string(APP_NAME) + " " + APP_VERSION},
      {"Author", AUTHOR},
      {"Source", SITE},
      {"Copyright", COPYRIGHT},
      {"Comment", base64_encode(provenance_text())},
  };
}

}  // namespace tessaro
