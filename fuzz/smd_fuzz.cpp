// Any byte string either reads as a manifest or fails with a FormatError;
// actions never outnumber the bytes.
#include <cstddef>
#include <cstdint>

#include "formats/error.h"
#include "formats/smd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    tessaro::Manifest m = tessaro::SMD_Manifest(bytes, "no-such-folder/x.smd").to_manifest();
    if (m.actions.size() > size) __builtin_trap();
    if (m.bon_path.empty() || m.ski_path.empty()) __builtin_trap();
  } catch (const tessaro::FormatError&) {
  }
  return 0;
}
