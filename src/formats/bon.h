// Skeleton reader (.bon).
//
// Reads a skeleton byte span into a Skeleton: the bones with their parent
// links and stored matrices, the hooks, and the frame rate. Every bone's rest
// matrix is worked out in model space (engine axes, `glob`) and in the viewer
// basis (`matrix_local`); every hook's rest matrix in the viewer basis.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/pw_math.h"

namespace tessaro {

struct Bone {
  std::string name;
  int parent = -1;                 // parent index, -1 for a root
  Matrix local;                    // matrix 1, column-vector convention, before mirroring
  Matrix glob;                     // rest matrix in model space, engine axes
  Matrix matrix_local;             // the same in the viewer basis: P * glob * P^-1
  std::array<float, 16> m1raw{};   // matrix 1 as stored
  std::array<float, 16> m2raw{};   // matrix 2 as stored
  uint32_t flag = 0;               // bit 1 (value 2): X axis mirrored
  std::vector<uint32_t> children;  // as stored, not validated
};

struct Hook {
  std::string name;
  int bone = -1;                   // negative: hangs on the model itself
  int a = 0;                       // the record's first integer, uninterpreted
  std::array<float, 16> matrix{};  // as stored, relative to the bone
  std::optional<Matrix> world;     // rest matrix in the viewer basis
};

struct Skeleton {
  std::string name;
  std::vector<Bone> bones;
  std::vector<Hook> hooks;
  int fps = 0;  // the header's frame rate (saturated at INT_MAX)
  uint32_t bon_type = 0;
};

// Bone flag bit: the bone's X axis is mirrored.
constexpr uint32_t BONE_FLAG_MIRRORED = 2;
// Offset of the first bone record.
constexpr size_t BON_HEADER_SIZE = 100;
// Longest hook name the type 5 tail search accepts, in bytes.
constexpr uint32_t TYPE5_MAX_NAME = 64;

class BON_Loader {
 public:
  // `bytes` must outlive parse(). `path` names the file in messages; `name`
  // becomes the skeleton's name (the path when empty).
  explicit BON_Loader(std::string_view bytes, std::string path = {}, std::string name = {});
  // Throws FormatError when a read runs past the end, a count cannot be held
  // by the remaining bytes, or a bone's parent is neither -1 nor an earlier
  // bone.
  Skeleton parse();

 private:
  std::string_view bytes_;
  std::string path_;
  std::string name_;
};

// Reads the file whole and parses it; IoError when it cannot be read.
Skeleton load_skeleton(const std::string& path, const std::string& name = {});

// The hook records at the very end of a type 5 tail: the match with the
// greatest start offset whose `nh` records are all accepted and end exactly
// at the tail's end. Empty when there is none (never a failure). The hooks
// come back without `world`. Runs in time linear in the tail's length.
std::vector<Hook> parse_type5_hooks(std::string_view tail, int64_t nh);

// A hook's rest matrix in the viewer basis: bone_matrix * (P * M * P^-1),
// with M the stored matrix in the column-vector convention and bone_matrix
// the bone's `matrix_local`; without a bone matrix, in model space.
Matrix hook_world_from_pw(const std::array<float, 16>& matrix, const Matrix* bone_matrix = nullptr);

}  // namespace tessaro
