// The effect group: every effect of one opened model, bound to its hooks,
// switched with the action the animation plays, advanced per frame, and
// turned into the batches the effect renderers draw.
//
// Sections: batch records (ParticleBatch, MeshBatch, BatchGroup),
// EffectInstance, EffectGroup.
//
// Spaces: batch positions are element space (the raw coordinates of the
// effect document), except the axis-locked quads of cyl_groups, which are
// built in world space. Each group of batches comes with the effect's model
// matrix as 16 float32 in column-major order (an OpenGL mat4 uniform), which
// maps element space to world space and ends with the viewer basis change.
// Matrices in the interface are for column vectors, in the viewer basis;
// bone world matrices are the animator's (row-major Mat4f).
//
// Memory: the particle slots of all emitters of a group are limited to
// GROUP_PARTICLE_SLOTS; an emitter that would pass the limit is left out and
// reported. Batches are rebuilt every frame into storage the group keeps, so
// a steady state allocates nothing; the spans returned stay valid until the
// next call of the same stream (or until the group changes).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "formats/bon.h"
#include "formats/pw_math.h"
#include "scene/animator.h"
#include "scene/gfx_geom.h"
#include "scene/gfx_loader.h"
#include "scene/gfx_sim.h"

namespace tessaro {

// ---- batch records ---------------------------------------------------------

// Camera-facing quads: N x 3 centres, N x 4 RGBA (0..1, not premultiplied),
// N x 2 full width and height in world units, N rotations (radians, about
// the viewing axis).
struct ParticleBatch {
  std::vector<float> positions;
  std::vector<float> colors;
  std::vector<float> sizes;
  std::vector<float> rots;
  std::shared_ptr<const Image> rgba;  // the sprite, or null
  int64_t src_blend = 5;              // engine blend codes (D3DBLEND)
  int64_t dest_blend = 2;
  size_t count() const { return rots.size(); }
};

// Ready triangles, three vertices a triangle.
struct MeshBatch {
  TriangleArrays mesh;  // positions, uvs (may run outside 0..1), colors
  std::shared_ptr<const Image> rgba;
  int64_t src_blend = 5;
  int64_t dest_blend = 2;
  size_t vertex_count() const { return mesh.vertex_count(); }
};

template <class Batch>
struct BatchGroup {
  std::array<float, 16> model;  // column-major
  std::span<const Batch> batches;
};
using ParticleGroup = BatchGroup<ParticleBatch>;
using MeshGroup = BatchGroup<MeshBatch>;

// Particle slots of one group at most.
constexpr int64_t GROUP_PARTICLE_SLOTS = 200000;

// Counts by name, in the order the names were first counted.
using NameCounts = std::vector<std::pair<std::string, int64_t>>;

// ---- EffectInstance --------------------------------------------------------

class EffectInstance {
 public:
  // Builds the drawers of the effect's document with emitter seeds from
  // seed0 upwards and binds the hook on the skeleton (which may be null and
  // need not outlive the instance). `slots_left` (optional) is the group's
  // remaining particle budget; emitters that do not fit are left out.
  EffectInstance(const ResolvedEffect& resolved, uint32_t seed0, const Skeleton* skeleton = nullptr,
                 int64_t* slots_left = nullptr);

  // Back to the state after construction: drawers, particles and clocks
  // fresh, `played` false, `active` false for an event effect.
  void reset();
  bool visible_now() const;
  // Advances the drawers (sims, bills, grids, decals, cyls) by dt seconds.
  void update(double dt);
  // Every emitter's prewarm(seconds) in steps of 1/30 s.
  void prewarm(double seconds);
  // Element space to world space (see the header comment).
  Matrix model_matrix(const Matrix& base_model, const std::vector<Mat4f>* bone_world) const;

  std::span<const ParticleBatch> batches();
  std::span<const MeshBatch> mesh_batches();
  // Axis-locked quads in world space; `model` is this effect's model matrix.
  std::span<const MeshBatch> cyl_batches(const Matrix& model, const std::array<double, 3>& cam_pos);
  int64_t live_count() const;

  // The event's state; written by the group.
  std::string act;
  std::vector<std::string> base_acts;
  double start_ms = 0.0;
  double span_ms = -1.0;
  bool once = false;
  bool active = false;
  double clock_ms = 0.0;
  bool played = false;

  const std::string& hook_name() const { return hook_name_; }
  double gscale() const { return gscale_; }
  double alpha() const { return alpha_; }
  uint32_t seed0() const { return seed0_; }
  uint32_t next_seed() const { return next_seed_; }
  const Matrix& mat_tran() const { return mat_tran_; }
  int bone() const { return bone_; }
  bool hook_found() const { return hook_found_; }
  const std::optional<Matrix>& hook_local() const { return hook_local_; }
  const std::optional<Matrix>& hook_rest() const { return hook_rest_; }
  const ResolvedEffect& resolved() const { return resolved_; }

  size_t sim_count() const { return sims_.size(); }
  size_t bill_count() const { return bills_.size(); }
  size_t grid_count() const { return grids_.size(); }
  size_t decal_count() const { return decals_.size(); }
  size_t cyl_count() const { return cyls_.size(); }
  bool drawn() const;
  const EmitterSim& sim(size_t i) const { return sims_[i].sim; }
  // The emitter's keypoint transform, or none.
  const std::optional<Matrix>& sim_transform(size_t i) const { return sims_[i].kp; }

  const NameCounts& undrawn() const { return undrawn_; }
  const NameCounts& skipped() const { return skipped_; }
  const NameCounts& dummy_emitters() const { return dummy_emitters_; }
  // Emitters left out for the group's particle limit: (element index, name).
  const std::vector<std::pair<size_t, std::string>>& over_limit() const { return over_limit_; }

 private:
  struct SimEntry {
    EmitterSim sim;
    std::shared_ptr<const Image> sprite;
    int64_t src_blend, dest_blend;
    std::optional<Matrix> kp;
  };
  template <class Draw>
  struct DrawEntry {
    Draw draw;
    std::shared_ptr<const Image> sprite;
    int64_t src_blend, dest_blend;
  };

  void build(int64_t* slots_left);

  ResolvedEffect resolved_;
  uint32_t seed0_;
  uint32_t next_seed_ = 0;
  std::string hook_name_;
  double gscale_ = 1.0;
  double alpha_ = 1.0;
  Matrix mat_tran_;
  int bone_ = -1;
  bool hook_found_ = false;
  std::optional<Matrix> hook_local_;
  std::optional<Matrix> hook_rest_;
  bool built_ = false;

  std::vector<SimEntry> sims_;
  std::vector<DrawEntry<BillboardDraw>> bills_;
  std::vector<DrawEntry<GridDecalDraw>> grids_;
  std::vector<DrawEntry<DecalMeshDraw>> decals_;
  std::vector<DrawEntry<CylBillDraw>> cyls_;
  NameCounts undrawn_, skipped_, dummy_emitters_;
  std::vector<std::pair<size_t, std::string>> over_limit_;
  std::set<size_t> over_limit_index_;

  // Per-frame batch storage, reused.
  std::vector<ParticleBatch> pbatches_;
  size_t pbatch_n_ = 0;
  std::vector<MeshBatch> mbatches_;
  size_t mbatch_n_ = 0;
  std::vector<MeshBatch> cbatches_;
  size_t cbatch_n_ = 0;
};

// ---- EffectGroup -----------------------------------------------------------

class EffectGroup {
 public:
  // One instance per resolved effect, in order; the first emitter seed is
  // `seed`, each instance starting one past the previous one's next seed.
  // Always-on instances are prewarmed by `prewarm_seconds`.
  explicit EffectGroup(const std::vector<ResolvedEffect>& effects, const Skeleton* skeleton = nullptr,
                       uint32_t seed = 1234, double prewarm_seconds = 0.8);

  std::vector<EffectInstance>& instances() { return instances_; }
  const std::vector<EffectInstance>& instances() const { return instances_; }

  int64_t effect_count() const;
  int64_t event_count() const;
  int64_t visible_count() const;
  int64_t emitter_count() const;
  int64_t billboard_count() const;
  int64_t grid_count() const;
  int64_t hooked_count() const;
  int64_t model_hooked_count() const;
  int64_t live_particle_count() const;

  // The distinct action names, in order of first appearance.
  const std::vector<std::string>& acts() const { return acts_; }
  // (action, number of its event effects) per action name.
  std::vector<std::pair<std::string, int64_t>> acts_summary() const;
  // The actions that play with a clip: named like it, or listing it among
  // their base actions. Empty for an empty clip name.
  std::set<std::string> match_acts(const std::string& clip_name) const;
  // Event effects whose action is in `names` start (fresh) if they were off;
  // the others go off at once.
  void set_active_acts(const std::set<std::string>& names);
  // The clip of these actions wrapped around: once-events are done for this
  // activation, other events restart.
  void on_act_loop(const std::set<std::string>& names);

  // Why configured effects may be missing from the picture; levels "warn"
  // and "info".
  std::vector<Warning> diagnostics() const;

  // dt in seconds, clamped to 0..0.1; 0 (or NaN) changes nothing.
  void update(double dt);

  // Per visible effect with something to draw: its model matrix and
  // batches. `bone_world` null means the rest pose.
  std::span<const ParticleGroup> draw_groups(const Matrix& base_model, const std::vector<Mat4f>* bone_world);
  std::span<const MeshGroup> mesh_groups(const Matrix& base_model, const std::vector<Mat4f>* bone_world);
  // Axis-locked quads, with the identity as model matrix; `cam_pos` in world
  // space.
  std::span<const MeshGroup> cyl_groups(const Matrix& base_model, const std::vector<Mat4f>* bone_world,
                                        const std::array<double, 3>& cam_pos = {0, 0, 0});

 private:
  std::vector<EffectInstance> instances_;
  std::vector<std::string> acts_;
  std::vector<ParticleGroup> pgroups_;
  std::vector<MeshGroup> mgroups_;
  std::vector<MeshGroup> cgroups_;
};

}  // namespace tessaro
