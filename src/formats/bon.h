// Skeleton records (.bon).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/pw_math.h"

namespace tessaro {

struct Bone {
  std::string name;
  int parent = -1;               // parent index, -1 for a root
  Matrix local;                  // matrix 1, column-vector convention, before mirroring
  Matrix glob;                   // rest matrix in model space, engine axes
  Matrix matrix_local;           // the same in the viewer basis: P * glob * P^-1
  std::array<float, 16> m1raw{}; // matrix 1 as stored
  std::array<float, 16> m2raw{}; // matrix 2 as stored
  uint32_t flag = 0;             // bit 1 (value 2): X axis mirrored
  std::vector<uint32_t> children;
};

struct Hook {
  std::string name;
  int bone = -1;                 // negative: hangs on the model itself
  int a = 0;                     // the record's first integer, uninterpreted
  std::array<float, 16> matrix{};// as stored, relative to the bone
  std::optional<Matrix> world;   // rest matrix in the viewer basis
};

struct Skeleton {
  std::string name;
  std::vector<Bone> bones;
  std::vector<Hook> hooks;
  int fps = 0;
  uint32_t bon_type = 0;
};

}  // namespace tessaro
