// Any byte string either reads as a skeleton or fails with a FormatError; the
// tail search never fails.
#include <cstddef>
#include <cstdint>

#include "formats/bon.h"
#include "formats/error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    tessaro::Skeleton sk = tessaro::BON_Loader(bytes).parse();
    for (size_t i = 0; i < sk.bones.size(); ++i)
      if (sk.bones[i].parent >= int(i)) __builtin_trap();
    for (const auto& h : sk.hooks)
      if (h.bone >= 0 && size_t(h.bone) >= sk.bones.size() && h.world) __builtin_trap();
  } catch (const tessaro::FormatError&) {
  }
  if (size > 0) {
    const int64_t nh = data[0] % 4;
    auto hooks = tessaro::parse_type5_hooks(bytes.substr(1), nh);
    if (!hooks.empty() && int64_t(hooks.size()) != nh) __builtin_trap();
  }
  return 0;
}
