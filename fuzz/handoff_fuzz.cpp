// Any bytes a local client sends, or any lock file: a genuine message's path
// is one line of text that sends back to itself, a stranger's opens nothing,
// and a lock gives a port in range and a well-formed secret or none.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "single_instance.h"

namespace {
const std::string_view SECRET = "00112233445566778899aabbccddeeff";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessaro;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const HandoffRequest r = parse_message(bytes, SECRET);
  if (r.genuine) {
    if (r.path.find('\n') != std::string::npos) __builtin_trap();
    const HandoffRequest again = parse_message(handoff_message(SECRET, r.path), SECRET);
    if (!again.genuine || again.path != r.path) __builtin_trap();
  } else if (!r.path.empty()) {
    __builtin_trap();
  }
  const int port = lock_port(bytes);
  if (port < 0 || port > 65535) __builtin_trap();
  const std::string secret = lock_secret(bytes);
  if (!secret.empty() && (secret.size() != SECRET_HEX_DIGITS || bytes.find(secret) == std::string_view::npos))
    __builtin_trap();
  return 0;
}
