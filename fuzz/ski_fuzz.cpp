// Any byte string either parses or fails with a FormatError.
#include <cstddef>
#include <cstdint>

#include "formats/error.h"
#include "formats/ski.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built once and shared by all inputs; the loader gets it through a pointer to const.
  static tessaro::Skeleton skeleton = [] {
    tessaro::Skeleton s;
    for (const char* n : {"Bip01", "Bip02", "Bip03"}) {
      tessaro::Bone b;
      b.name = n;
      s.bones.push_back(b);
    }
    return s;
  }();
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Each input is parsed twice, without a skeleton and with one. The casts give both list items
  // the same type, which the braced list needs.
  for (const tessaro::Skeleton* sk :
       {static_cast<const tessaro::Skeleton*>(nullptr), static_cast<const tessaro::Skeleton*>(&skeleton)}) {
    // The try sits inside the loop, so a failure without a skeleton still lets the second parse
    // run.
    try {
      tessaro::SkiData d = tessaro::SKI_Loader(bytes, sk).parse();
      for (const auto& m : d.meshes) {
        if (m.positions.size() != m.normals.size()) __builtin_trap();
        // Type 0 needs four bone indices a vertex: 8 vertices need 32.
        if (m.mesh_type == 0 && m.bone_indices.size() != m.vertex_count() * 4) __builtin_trap();
      }
    } catch (const tessaro::FormatError&) {
    }
  }
  return 0;
}
