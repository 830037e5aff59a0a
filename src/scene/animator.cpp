/*
 * Turns a skeleton and its clips into the matrices for drawing one frame. The constructor computes
 * the rest matrices once; set_action() loads a clip and picks its speed, and set_frame() and
 * advance() move frame_, after which update_pose() rebuilds palette_ and bone_world_. Without a
 * usable clip, show_rest() fills both from the rest pose. update_pose() and pose_deviation() share
 * the working buffers pose_ and pose_scratch_, so one animator must not run them at the same time.
 * loaded_ stores positions in actions_, so actions may be appended but not reordered or removed.
 */
#include "scene/animator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>

#include "formats/error.h"
#include "formats/repr.h"
#include "platform/fs.h"
#include "platform/lookup.h"

namespace tessaro {

namespace {

// x modulo n in [0, n) for n > 0; a non-finite x gives 0.
double wrap(double x, double n) {
  if (!std::isfinite(x)) return 0.0;
  // fmod keeps the sign of x: for x = -1 and n = 10 it gives -1, and the next line makes that 9.
  double r = std::fmod(x, n);
  if (r < 0) r += n;
  if (r >= n) r = 0.0;  // a tiny negative x can round up to n
  return r;
}

// The % operator rounds toward zero, so a negative remainder is lifted by n first: -1 with n = 10
// gives -1 + 10 = 9, while 13 gives 3 + 10 = 13 and then 3. n must be positive.
int64_t wrap_int(int64_t x, int64_t n) { return ((x % n) + n) % n; }

// a * b for 4 x 4 matrices, straight into single precision (row-major);
// the pose paths run this once per bone and frame.
void mul_to_f(const Matrix& a, const Matrix& b, Mat4f& out) {
  for (int r = 0; r < 4; ++r) {
    const double* ar = a.row(r);
    for (int c = 0; c < 4; ++c)
      out[size_t(4 * r + c)] =
          float(ar[0] * b.row(0)[c] + ar[1] * b.row(1)[c] + ar[2] * b.row(2)[c] + ar[3] * b.row(3)[c]);
  }
}

// Frobenius norm of a * b - I for 4 x 4 matrices.
double deviation_norm(const Matrix& a, const Matrix& b) {
  double sum = 0;
  for (int r = 0; r < 4; ++r) {
    const double* ar = a.row(r);
    for (int c = 0; c < 4; ++c) {
      double v = ar[0] * b.row(0)[c] + ar[1] * b.row(1)[c] + ar[2] * b.row(2)[c] + ar[3] * b.row(3)[c];
      // Subtracts the identity in place, on the diagonal alone.
      if (r == c) v -= 1.0;
      sum += v * v;
    }
  }
  return std::sqrt(sum);
}

const Mat4f& identity_f() {
  static const Mat4f id = to_mat4f(Matrix::identity());
  return id;
}

}  // namespace

Mat4f to_mat4f(const Matrix& m) {
  Mat4f out{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out[size_t(4 * r + c)] = float(m(r, c));
  return out;
}

// Row 1, column 3 is read from m[7] and written to out[13].
void to_column_major(const Mat4f& m, float* out) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out[4 * c + r] = m[size_t(4 * r + c)];
}

std::vector<Matrix> bone_init_matrices(const Skeleton& skeleton) {
  std::vector<Matrix> out;
  out.reserve(skeleton.bones.size());
  for (const Bone& b : skeleton.bones) out.push_back(to_viewer_basis(matrix_from_flat(b.m2raw)));
  return out;
}

// init_ is built from the copied skeleton, so skeleton_ must stay declared before init_ in the
// class: members are initialized in declaration order.
Animator::Animator(const Skeleton& skeleton, const Manifest* manifest, uint64_t key_budget)
    : skeleton_(std::make_unique<Skeleton>(skeleton)),
      init_(bone_init_matrices(*skeleton_)),
      budget_(key_budget) {
  const size_t nb = skeleton_->bones.size();
  rest_world_.reserve(nb);
  rest_world_inv_.reserve(nb);
  for (size_t i = 0; i < nb; ++i) {
    const Matrix& rw = skeleton_->bones[i].matrix_local;
    rest_world_.push_back(rw);
    rest_world_inv_.push_back(rw.inverted());
    rest_palette_.push_back(to_mat4f(rw * init_[i]));
    rest_world_f_.push_back(to_mat4f(rw));
  }
  // Keeps the palette from being empty, so palette_bytes() still yields one whole matrix.
  if (nb == 0) {
    rest_palette_.push_back(identity_f());
    rest_world_f_.push_back(identity_f());
  }
  if (manifest) {
    DirCache cache;
    actions_.reserve(manifest->actions.size());
    for (const Action& a : manifest->actions) {
      AnimAction act;
      act.name = a.name;
      act.fname = a.fname;
      act.stck_path = manifest->resolve_stck(a, &cache);
      actions_.push_back(std::move(act));
    }
  }
  fps_ = skeleton_->fps > 0 ? double(skeleton_->fps) : DEFAULT_FPS;
  show_rest();
}

std::vector<std::string> Animator::action_names() const {
  std::vector<std::string> out;
  out.reserve(actions_.size());
  for (const AnimAction& a : actions_) out.push_back(a.name);
  return out;
}

const std::shared_ptr<const std::vector<Matrix>>& Animator::rest_locals() {
  if (!rest_locals_)
    rest_locals_ = std::make_shared<const std::vector<Matrix>>(rest_local_matrices(*skeleton_));
  return rest_locals_;
}

namespace {

// One key for every spelling of a clip file's path the platform treats as
// the same file (separators, "." and "..", and case where names ignore it).
std::string same_file_key(const std::string& path) {
  const std::u8string normal = fs_path(path).lexically_normal().generic_u8string();
  std::string key(normal.begin(), normal.end());
  return fs_case_insensitive() ? fold_case(key) : key;
}

}  // namespace

// A file already in loaded_ is not read again: its clip record is copied and renamed, or its
// stored error is thrown afresh.
Clip Animator::clip_for(const std::string& stck_path, const std::string& name) {
  auto it = loaded_.find(same_file_key(stck_path));
  if (it != loaded_.end()) {
    const AnimAction& other = actions_[it->second];
    if (!other.clip) throw FormatError(other.error);
    Clip c = *other.clip;
    c.name = name;
    return c;
  }
  return load_clip(stck_path, skeleton_.get(), name, rest_locals(), &budget_, &reuse_);
}

// An action without a clip file gets an error just when the caller asks for it, as set_action()
// does; load_action_clip() and pose_deviation() leave the error empty. Once a clip or an error is
// stored, further calls return at once.
void Animator::ensure_loaded(AnimAction& a, bool missing_is_error) {
  if (a.clip || !a.error.empty()) return;
  if (a.stck_path.empty()) {
    if (missing_is_error) a.error = "нет файла .stck";
    return;
  }
  const std::string key = same_file_key(a.stck_path);
  // Must be determined before the load, because the handler below uses it to tell a copied error
  // from a new one.
  const bool shared = loaded_.count(key) != 0;
  try {
    a.clip = clip_for(a.stck_path, a.name);
  } catch (const std::exception& e) {
    // A failure copied from another action is already described.
    a.error = shared ? std::string(e.what()) : repr_exception(e);
  }
  // A failure must be remembered even when its description is empty, so the
  // load is never attempted again.
  if (!a.clip && a.error.empty()) a.error = "?";
  // The pointer subtraction requires a to be an element of actions_. Failures are registered too,
  // so other actions naming this file get the same error without another attempt.
  if (!shared) loaded_.emplace(key, size_t(&a - actions_.data()));
}

const Clip* Animator::load_action_clip(int idx) {
  if (idx < 0 || idx >= int(actions_.size())) return nullptr;
  AnimAction& a = actions_[size_t(idx)];
  ensure_loaded(a, false);
  return a.clip ? &*a.clip : nullptr;
}

bool Animator::set_action(int idx) {
  if (idx < 0 || idx >= int(actions_.size())) {
    current_ = -1;
    frame_ = 0.0;
    show_rest();
    return false;
  }
  AnimAction& a = actions_[size_t(idx)];
  ensure_loaded(a, true);
  // The action becomes current even if its clip failed, so current() still names the selection
  // while the rest pose is shown; fps_ then keeps its previous value.
  current_ = idx;
  frame_ = 0.0;
  if (!a.clip) {
    show_rest();
    return false;
  }
  if (a.clip->fps > 0)
    fps_ = double(a.clip->fps);
  else if (skeleton_->fps > 0)
    fps_ = double(skeleton_->fps);
  else
    fps_ = DEFAULT_FPS;
  update_pose();
  return true;
}

bool Animator::load_loose_clip(const std::string& stck_path, const std::optional<std::string>& name) {
  if (stck_path.empty() || !is_file(stck_path)) return false;
  AnimAction a;
  a.name = name ? *name : stem(stck_path);
  a.fname = last_component(stck_path);
  a.stck_path = stck_path;
  // Loading happens before the action is added, so a failure leaves the list and the current
  // selection as they were.
  try {
    a.clip = clip_for(stck_path, a.name);
  } catch (const std::exception&) {
    return false;
  }
  actions_.push_back(std::move(a));
  // emplace() does not replace an existing entry, so a file known from an earlier action stays
  // tied to that action.
  loaded_.emplace(same_file_key(stck_path), actions_.size() - 1);
  return set_action(int(actions_.size()) - 1);
}

const Clip* Animator::clip() const {
  if (current_ < 0 || current_ >= int(actions_.size())) return nullptr;
  const AnimAction& a = actions_[size_t(current_)];
  return a.clip ? &*a.clip : nullptr;
}

// Never below 1, which lets set_frame() use it as a modulus.
int64_t Animator::frame_count() const {
  const Clip* c = clip();
  return c ? std::max<int64_t>(c->nframes, 1) : 1;
}

void Animator::set_frame(double fr) {
  frame_ = wrap(fr, double(frame_count()));
  update_pose();
}

void Animator::advance(double dt) {
  const Clip* c = clip();
  if (!playing || !c || c->nframes <= 1) return;
  // A negative dt runs backwards through the start: frame 0.5 minus 1 in a 30-frame clip becomes
  // 29.5.
  frame_ = wrap(frame_ + dt * fps_, double(c->nframes));
  update_pose();
}

void Animator::show_rest() {
  palette_ = rest_palette_;
  bone_world_ = rest_world_f_;
}

void Animator::update_pose() {
  const Clip* c = clip();
  if (!c) {
    show_rest();
    return;
  }
  const int64_t n = std::max<int64_t>(c->nframes, 1);
  // Rounding can reach n itself: frame 29.7 of 30 rounds to 30, which wraps to frame 0.
  const int64_t fr = wrap_int(round_half_even(frame_), n);
  PoseWorld& pose = pose_;
  sample_pose_world(*c, fr, pose, pose_scratch_);
  const size_t nb = skeleton_->bones.size();
  if (nb == 0) {
    show_rest();
    return;
  }
  palette_.resize(nb);
  bone_world_.resize(nb);
  for (size_t i = 0; i < nb; ++i) {
    // A pose with fewer bones than the skeleton leaves the remaining bones at rest.
    const Matrix& w = i < pose.world.size() ? pose.world[i] : rest_world_[i];
    bone_world_[i] = to_mat4f(w);
    mul_to_f(w, init_[i], palette_[i]);
  }
}

double Animator::pose_deviation(int idx, double frame) {
  const double inf = std::numeric_limits<double>::infinity();
  if (idx < 0 || idx >= int(actions_.size())) return inf;
  AnimAction& a = actions_[size_t(idx)];
  ensure_loaded(a, false);
  const size_t nb = skeleton_->bones.size();
  if (!a.clip || nb == 0) return inf;
  const int64_t n = std::max<int64_t>(a.clip->nframes, 1);
  const double t = std::isfinite(frame) ? std::trunc(frame) : 0.0;
  // Converting a double outside the int64_t range is undefined, hence the clamp. The fraction is
  // cut off here, not rounded as in update_pose(): 29.7 measures frame 29.
  const int64_t fr = wrap_int(int64_t(std::clamp(t, -9.0e18, 9.0e18)), n);
  // Overwrites the shared pose buffer but not palette_ or bone_world_, so the displayed pose does
  // not change.
  PoseWorld& pose = pose_;
  sample_pose_world(*a.clip, fr, pose, pose_scratch_);
  std::vector<double>& norms = norms_;
  norms.clear();
  norms.reserve(nb);
  for (size_t i = 0; i < nb; ++i) {
    const Matrix& w = i < pose.world.size() ? pose.world[i] : rest_world_[i];
    norms.push_back(deviation_norm(w, rest_world_inv_[i]));
  }
  std::sort(norms.begin(), norms.end());
  const size_t mid = nb / 2;
  // An even count averages the two middle values: for 1, 2, 4, 9 mid is 2 and the result is (2 +
  // 4) / 2 = 3.
  return nb % 2 ? norms[mid] : (norms[mid - 1] + norms[mid]) / 2.0;
}

std::string Animator::palette_bytes() const {
  // 64 bytes per matrix: 16 floats of 4 bytes.
  std::string out(palette_.size() * 64, '\0');
  for (size_t m = 0; m < palette_.size(); ++m) {
    float col_major[16];
    to_column_major(palette_[m], col_major);
    std::memcpy(&out[m * 64], col_major, 64);
  }
  return out;
}

}  // namespace tessaro
