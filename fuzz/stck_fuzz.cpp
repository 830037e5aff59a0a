// Any byte string either reads as a clip or fails with a FormatError, and a
// clip that loaded samples at any frame without reading outside its keys.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>

#include "formats/error.h"
#include "formats/stck.h"
#include "support/anim_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const tessaro::Skeleton skeleton = [] {
    std::string bytes = tessaro::testing::write_bon(tessaro::testing::figure_skeleton());
    return tessaro::BON_Loader(bytes).parse();
  }();
  // Bakes near the 16 million key limit are legal but take a second and a
  // gigabyte each; keep the fuzzer on the parsing paths.
  if (size >= 28 && data[8] == 2) {
    uint32_t h[4];
    std::memcpy(h, data + 12, 16);  // count, begin, end, fps (little-endian hosts)
    const int64_t nframes = std::max<int64_t>(1, int64_t(h[2]) - int64_t(h[1]) + 1);
    const uint64_t groups = std::min<uint64_t>(h[0], size / 72);
    if (uint64_t(nframes) * groups > 1'000'000) return 0;
  }
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    tessaro::Clip c = tessaro::STCK_Loader(bytes, &skeleton).parse();
    for (int64_t fr : {int64_t(-1), int64_t(0), c.nframes / 2, c.nframes - 1, c.nframes + 5}) {
      tessaro::PoseWorld pw = tessaro::sample_pose_world(c, fr);
      if (pw.world.size() != skeleton.bones.size()) __builtin_trap();
    }
  } catch (const tessaro::FormatError&) {
  }
  return 0;
}
