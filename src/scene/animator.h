// The animator: a model's actions, the current action and frame, and the
// skinning palette of the pose at that frame.
//
// Skinning follows the engine's blend rule: a bone's palette matrix is its
// posed world matrix times the bone's initial matrix (the second matrix of
// the bone record), not times the inverse of its rest pose. Hooks carry no
// initial matrix, so effects attach to `bone_world()`.
//
// Basis and layout: every matrix here is in the viewer basis, for column
// vectors. Single-precision matrices (Mat4f) are stored row-major, element
// [row][column] at index 4 * row + column; palette_bytes() transposes them
// for OpenGL.
//
// Clips load lazily, each at most once per action: a success is kept in the
// action's `clip`, a failure in its `error`. Nothing here throws for a broken
// or missing clip. Actions that name one clip file share its keys (each
// keeps its own clip record and name), and all clips of an animator take
// their keys from one budget: a clip past what is left fails to load and the
// other actions stay usable.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "formats/bon.h"
#include "formats/pw_math.h"
#include "formats/smd.h"
#include "formats/stck.h"

namespace tessaro {

// The most bones a skeleton may have to be animated: the length of the
// skinning palette the viewer's shader declares (it is generated from this).
inline constexpr int MAX_BONES = 220;

// Row-major 4 x 4 single-precision matrix (index 4 * row + column).
using Mat4f = std::array<float, 16>;
Mat4f to_mat4f(const Matrix& m);
// Writes m column after column (the layout of a GLSL mat4) into out[0..15].
void to_column_major(const Mat4f& m, float* out);

// Fallback playback speed when neither the clip nor the skeleton has one.
constexpr double DEFAULT_FPS = 15.0;

// init[i] = P * M2^T * P^-1 for every bone, M2 its stored second matrix
// (row-vector convention, so the transpose is the column-vector form).
std::vector<Matrix> bone_init_matrices(const Skeleton& skeleton);

struct AnimAction {
  std::string name;       // as the game shows it
  std::string fname;      // clip file name from the manifest
  std::string stck_path;  // resolved clip file, empty when none was found
  std::optional<Clip> clip;
  std::string error;  // why the clip is missing or failed, empty when none
  bool available() const { return !stck_path.empty(); }
};

class Animator {
 public:
  // Copies the skeleton (clips refer to the copy, which keeps its address
  // when the animator is moved). With a manifest: one action per manifest
  // action, in manifest order, with the clip file its resolve_stck() finds.
  // `key_budget`: the bytes of keys all its clips may hold together.
  explicit Animator(const Skeleton& skeleton, const Manifest* manifest = nullptr,
                    uint64_t key_budget = CLIP_KEY_BUDGET_BYTES);
  Animator(Animator&&) noexcept = default;
  Animator& operator=(Animator&&) noexcept = default;
  Animator(const Animator&) = delete;
  Animator& operator=(const Animator&) = delete;

  std::vector<std::string> action_names() const;

  // Selects an action and shows its frame 0. Returns true when it has a
  // clip; an index outside the list selects nothing (current -1). Either way
  // without a clip the rest pose is shown.
  bool set_action(int idx);
  // Adds a clip file the manifest does not list and selects it. False (and
  // nothing added) for an empty or missing path or a clip that fails to load.
  bool load_loose_clip(const std::string& stck_path, const std::optional<std::string>& name = std::nullopt);
  // Loads the action's clip if it has none, no error and a clip file; a
  // failure is kept as its error. Returns the clip or null. Leaves the live
  // pose alone.
  const Clip* load_action_clip(int idx);

  // The current action's clip, or null.
  const Clip* clip() const;
  // The clip's frame count, 1 without a clip.
  int64_t frame_count() const;
  // Jumps to fr modulo the frame count (result in [0, count)).
  void set_frame(double fr);
  // When playing, with a clip of more than one frame: frame += dt * fps,
  // wrapping at the end. dt in seconds.
  void advance(double dt);
  // Median over the bones of |world[i] * RW[i]^-1 - I| (Frobenius) at the
  // whole frame int(frame); +infinity without a clip or bones or for an
  // index outside the list. Loads the clip if needed; the live state is
  // untouched.
  double pose_deviation(int idx, double frame = 0.0);

  // The palette with every matrix transposed (16 float32 column after
  // column per matrix): the layout of a GLSL mat4 uniform array.
  std::string palette_bytes() const;

  const Skeleton& skeleton() const { return *skeleton_; }
  int bone_count() const { return int(skeleton_->bones.size()); }
  const std::vector<Matrix>& init_matrices() const { return init_; }
  const std::vector<Matrix>& rest_world() const { return rest_world_; }
  // palette[i] = world[i] * init[i]; one identity for a skeleton without bones.
  const std::vector<Mat4f>& palette() const { return palette_; }
  // world[i], the posed bone without its initial matrix.
  const std::vector<Mat4f>& bone_world() const { return bone_world_; }
  const std::vector<Mat4f>& rest_palette() const { return rest_palette_; }
  const std::vector<AnimAction>& actions() const { return actions_; }
  int current() const { return current_; }
  double frame() const { return frame_; }
  double fps() const { return fps_; }
  // Key bytes its clips may still take.
  uint64_t key_budget_left() const { return budget_.left(); }

  // Set by the viewer's playback step once per frame, from the viewer's own
  // play flag, before it advances.
  bool playing = false;

 private:
  void update_pose();
  void show_rest();
  void ensure_loaded(AnimAction& a, bool missing_is_error);
  // rest_locals_, computed on first use.
  const std::shared_ptr<const std::vector<Matrix>>& rest_locals();
  // Loads a clip file, or copies the record of an action that loaded the
  // same file (keys shared, the name set to `name`). Throws as load_clip.
  Clip clip_for(const std::string& stck_path, const std::string& name);

  std::unique_ptr<Skeleton> skeleton_;
  // The skeleton's parent-relative rest matrices, computed once and shared by
  // every clip loaded for it.
  std::shared_ptr<const std::vector<Matrix>> rest_locals_;
  std::vector<Matrix> init_;
  std::vector<Matrix> rest_world_;
  std::vector<Matrix> rest_world_inv_;
  std::vector<Mat4f> rest_palette_;
  std::vector<Mat4f> rest_world_f_;
  std::vector<AnimAction> actions_;
  KeyBudget budget_;
  // The key arena and file buffer every clip load reuses.
  ClipLoadReuse reuse_;
  // Clip file path to an action holding its clip (or the failure to load it).
  std::unordered_map<std::string, size_t> loaded_;
  int current_ = -1;
  double frame_ = 0.0;
  double fps_ = DEFAULT_FPS;
  std::vector<Mat4f> palette_;
  std::vector<Mat4f> bone_world_;
  // Working memory of the pose updates and deviations, kept between calls.
  PoseWorld pose_;
  PoseScratch pose_scratch_;
  std::vector<double> norms_;
};

}  // namespace tessaro
