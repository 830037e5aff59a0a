/*
 * Turns resolved effect documents into drawable batches. Each instance binds its hook once, then
 * builds one drawer per drawable element; the group shares one particle budget and one running
 * seed among its instances. An instance with an empty action is shown permanently, while an event
 * instance is switched by action name, timed by its own clock and rebuilt on each restart. Per
 * frame, update() advances the drawers, and the three group streams then collect batches merged by
 * sprite and blend codes, paired with a matrix. The returned spans point into storage that the
 * next call of the same stream overwrites.
 */
#include "scene/effects.h"

#include <algorithm>
#include <cmath>

#include "formats/doc_text.h"
#include "platform/format.h"

namespace tessaro {

namespace {

// Printf-style, so callers pass c_str() for %s and cast int64_t to long long for %lld.
template <class... Args>
std::string fmt(const char* f, Args... args) {
  return format(f, args...);
}

// A linear search over a vector rather than a map, because the order of first counting must
// survive for the reports.
void count(NameCounts& counts, const std::string& name) {
  for (auto& c : counts)
    if (c.first == name) {
      ++c.second;
      return;
    }
  counts.emplace_back(name, 1);
}

// "name xN, ..." by descending count, ties in first-counted order.
std::string count_list(const NameCounts& counts) {
  NameCounts sorted = counts;
  // The sort must be stable to keep ties in first-counted order: a 1, b 3, c 1 gives "b x3, a x1,
  // c x1".
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  std::string out;
  for (const auto& c : sorted) {
    if (!out.empty()) out += ", ";
    out += c.first + " x" + std::to_string(c.second);
  }
  return out;
}

// An id without a known name is still reported, as "ID 7" for 7.
std::string type_name(int64_t id) {
  const char* n = elem_type_name(id);
  return n ? std::string(n) : fmt("ID %lld", (long long)id);
}

// A document factor: 0 and values that are not finite count as 1.
double doc_factor(double v) { return v == 0.0 || !std::isfinite(v) ? 1.0 : v; }

// The source is row-major, so element (r, c) sits at 4 * r + c; m[7] becomes row 1, column 3.
Matrix from_mat4f(const Mat4f& m) {
  Matrix out;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out(r, c) = m[size_t(4 * r + c)];
  return out;
}

bool finite_matrix(const Matrix& m) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (!std::isfinite(m(r, c))) return false;
  return true;
}

// The batch of a key in pool[0..n), appended when new; `fresh` tells
// whether it was just taken.
template <class Batch>
Batch& batch_for(std::vector<Batch>& pool, size_t& n, const std::shared_ptr<const Image>& sprite, int64_t src,
                 int64_t dest, bool& fresh) {
  // Sprites are compared by pointer, so equal images held in two objects stay in separate batches,
  // while all null sprites with the same blend codes share one.
  for (size_t i = 0; i < n; ++i)
    if (pool[i].rgba == sprite && pool[i].src_blend == src && pool[i].dest_blend == dest) {
      fresh = false;
      return pool[i];
    }
  // Only the first n slots are in use; later ones are kept from earlier frames for their vector
  // capacity. Growing the pool may move the batches, so a reference from an earlier call must not
  // be used after this one.
  if (n == pool.size()) pool.emplace_back();
  Batch& b = pool[n++];
  b.rgba = sprite;
  b.src_blend = src;
  b.dest_blend = dest;
  fresh = true;
  return b;
}

void clear_batch(ParticleBatch& b) {
  b.positions.clear();
  b.colors.clear();
  b.sizes.clear();
  b.rots.clear();
}
void clear_batch(MeshBatch& b) { b.mesh.clear(); }

// Each particle has exactly one rotation, so the length of rots is the particle count.
bool empty_batch(const ParticleBatch& b) { return b.rots.empty(); }
bool empty_batch(const MeshBatch& b) { return b.mesh.positions.empty(); }

// Drops a just-taken batch that received nothing, so empty members make no
// batch of their own.
template <class Batch>
void drop_if_empty(std::vector<Batch>& pool, size_t& n, bool fresh) {
  // A fresh batch is the last one taken, so lowering n removes exactly that batch. One that was
  // already in use stays, since it holds other members' data.
  if (fresh && empty_batch(pool[n - 1])) {
    pool[n - 1].rgba.reset();
    --n;
  }
}

template <class Batch>
void begin_batches(std::vector<Batch>& pool, size_t& n) {
  // clear() keeps the vectors' capacity for the next frame, while resetting rgba stops an idle
  // slot from keeping an image alive.
  for (size_t i = 0; i < n; ++i) {
    clear_batch(pool[i]);
    pool[i].rgba.reset();
  }
  n = 0;
}

}  // namespace

// ---- EffectInstance --------------------------------------------------------

EffectInstance::EffectInstance(const ResolvedEffect& resolved, uint32_t seed0, const Skeleton* skeleton,
                               int64_t* slots_left)
    : resolved_(resolved), seed0_(seed0) {
  hook_name_ = std::string(trim_utf8(resolved_.hook));
  mat_tran_ = tessaro::mat_tran(resolved_.offset, resolved_.pitch, resolved_.yaw, resolved_.rot);
  if (skeleton && !hook_name_.empty()) {
    for (const Hook& h : skeleton->hooks) {
      // Takes the first hook of that name with a world matrix and a bone index below the bone
      // count. A negative index passes: such a hook counts as found but stays fixed in model
      // space.
      if (h.name != hook_name_ || !h.world || !(h.bone < int(skeleton->bones.size()))) continue;
      hook_found_ = true;
      bone_ = h.bone;
      // hook_local_ and hook_rest_ are set together, so model_matrix() may dereference the first
      // once it has tested the second.
      hook_local_ = to_viewer_basis(matrix_from_flat(h.matrix));
      hook_rest_ = *h.world;
      break;
    }
  }
  build(slots_left);
}

// Serves both construction and restart. Everything that runs or counts is made anew from
// resolved_, whereas the hook binding and the particle-limit decisions are kept.
void EffectInstance::build(int64_t* slots_left) {
  act = std::string(trim_utf8(resolved_.act));
  base_acts = resolved_.base_acts;
  start_ms = resolved_.start_ms;
  span_ms = resolved_.span_ms;
  once = resolved_.once;
  active = act.empty();
  clock_ms = 0.0;
  played = false;

  sims_.clear();
  bills_.clear();
  grids_.clear();
  decals_.clear();
  cyls_.clear();
  undrawn_.clear();
  skipped_.clear();
  dummy_emitters_.clear();
  // The limit is decided only in the first build, so a restart must keep this list or
  // diagnostics() would lose its entries.
  if (!built_) over_limit_.clear();

  static const GfxDoc empty_doc;
  const GfxDoc& doc = resolved_.doc ? *resolved_.doc : empty_doc;
  // A document scale of 0 counts as 1, so an effect scale of 2 stays 2. The effect's own scale is
  // replaced only when it is not finite; 0 is kept.
  gscale_ = (std::isfinite(resolved_.scale) ? resolved_.scale : 1.0) * doc_factor(doc.default_scale);
  alpha_ = doc_factor(doc.default_alpha);

  std::set<std::string> names;
  // All names are gathered first, dummy elements included, because an emitter may refer to an
  // element that comes later in the document.
  for (const GfxElement& el : doc.elements)
    if (!el.name.empty()) names.insert(el.name);

  sims_.reserve(doc.emitters().size());
  uint32_t s = seed0_;
  for (size_t idx = 0; idx < doc.elements.size(); ++idx) {
    const GfxElement& el = doc.elements[idx];
    if (el.is_dummy) continue;
    std::shared_ptr<const Image> sprite;
    // A texture without an entry leaves the sprite null; the element is still built.
    if (auto it = resolved_.sprites.find(el.tex_file); it != resolved_.sprites.end()) sprite = it->second;
    if (el.kind == "griddecal") {
      // A non-empty skip() is the reason why the drawer can't be used; it is counted for
      // diagnostics() and the drawer is discarded.
      GridDecalDraw g(el, alpha_);
      if (!g.skip().empty())
        count(skipped_, g.skip());
      else
        grids_.push_back({std::move(g), sprite, el.src_blend, el.dest_blend});
    } else if (el.kind == "emitter") {
      // An emitter that names an existing element here is only reported, under the type of the
      // first element with that name. It takes no seed and no slots. A name that matches nothing
      // is ignored and the emitter is built as usual.
      std::string dummy(trim_utf8(el.dummy_ele));
      if (!dummy.empty() && names.count(dummy)) {
        for (const GfxElement& other : doc.elements)
          if (other.name == dummy) {
            count(dummy_emitters_, type_name(other.elem_id));
            break;
          }
        continue;
      }
      // The seed is taken before the limit check, so leaving out one emitter doesn't shift the
      // others: with seed0 10 and the second of three refused, the rest get 10 and 12.
      uint32_t seed = s++;
      // The group's particle limit: decided once, kept on every restart.
      if (!built_ && slots_left) {
        // A refused emitter uses up nothing, so a smaller one may still fit: with 500 slots left,
        // 600 is refused, then 300 is accepted and leaves 200.
        int64_t cap = emitter_capacity(el);
        if (cap > *slots_left) {
          over_limit_.emplace_back(idx, el.name);
          over_limit_index_.insert(idx);
          continue;
        }
        *slots_left -= cap;
      }
      // On a restart there is no budget to ask, so the indices refused in the first build are
      // skipped again.
      if (over_limit_index_.count(idx)) continue;
      // Only the first keyframe is used. Its matrix is kept only when it differs from identity,
      // which spares batches() a pass over the points; its scale goes into the simulator's scale
      // instead.
      std::optional<Matrix> kp;
      double kp_scale = 1.0;
      if (!el.keyframes.empty()) {
        const GfxKeyframe& k = el.keyframes[0];
        Matrix m = mat_keypoint(k, el.scale_no_offset != 0);
        if (!near_identity(m)) kp = m;
        kp_scale = k.scale;
      }
      sims_.push_back({EmitterSim(el, seed, gscale_ * kp_scale), sprite, el.src_blend, el.dest_blend, kp});
    } else if (el.kind == "billboard") {
      // The order of the tests matters: id 100 with rot_from_view must be caught here, or the next
      // branch would make it a decal mesh.
      if (el.elem_id == 100 && el.rot_from_view) {
        CylBillDraw c(el, gscale_, alpha_);
        if (!c.skip().empty())
          count(skipped_, c.skip());
        else
          cyls_.push_back({std::move(c), sprite, el.src_blend, el.dest_blend});
      } else if (el.elem_id == 100 || el.elem_id == 102) {
        DecalMeshDraw d(el, alpha_);
        if (!d.skip().empty())
          count(skipped_, d.skip());
        else
          decals_.push_back({std::move(d), sprite, el.src_blend, el.dest_blend});
      } else {
        bills_.push_back({BillboardDraw(el, gscale_, alpha_), sprite, el.src_blend, el.dest_blend});
      }
    } else if (!is_silent_kind(el.kind)) {
      count(undrawn_, type_name(el.elem_id));
    }
  }
  // One past the last seed taken; the group derives the next instance's first seed from it.
  next_seed_ = s;
  built_ = true;
}

// Passes no budget, so a restart doesn't charge the particle slots a second time. An event effect
// comes out inactive, and a caller that wants it running must set `active` afterwards.
void EffectInstance::reset() { build(nullptr); }

bool EffectInstance::drawn() const {
  return !sims_.empty() || !bills_.empty() || !grids_.empty() || !decals_.empty() || !cyls_.empty();
}

// Both ends of the window are inclusive: start 200 and span 300 show the effect from 200 to 500
// ms. A negative span has no end.
bool EffectInstance::visible_now() const {
  if (act.empty()) return true;
  if (!active || played) return false;
  if (clock_ms < start_ms) return false;
  if (span_ms >= 0 && clock_ms > start_ms + span_ms) return false;
  return true;
}

void EffectInstance::update(double dt) {
  for (SimEntry& e : sims_) e.sim.update(dt);
  for (auto& e : bills_) e.draw.update(dt);
  for (auto& e : grids_) e.draw.update(dt);
  for (auto& e : decals_) e.draw.update(dt);
  for (auto& e : cyls_) e.draw.update(dt);
}

void EffectInstance::prewarm(double seconds) {
  for (SimEntry& e : sims_) e.sim.prewarm(seconds);
}

// Matrices act on column vectors, so the product is read from right to left: world_P(), the scale,
// the effect's own transform, the hook if there is one, and the base model last.
Matrix EffectInstance::model_matrix(const Matrix& base_model, const std::vector<Mat4f>* bone_world) const {
  Matrix tail = world_P();
  if (std::abs(gscale_ - 1.0) > 1e-9) {
    Matrix s;
    for (int i = 0; i < 3; ++i) s(i, i) = gscale_;
    tail = s * world_P();
  }
  if (!hook_rest_) return base_model * mat_tran_ * tail;
  Matrix h = *hook_rest_;
  // Without a pose, or when the pose has no such bone, the hook's rest matrix is used, so the
  // effect stays at its rest place instead of dropping to the model's origin.
  if (bone_world && bone_ >= 0 && size_t(bone_) < bone_world->size())
    h = from_mat4f((*bone_world)[size_t(bone_)]) * *hook_local_;
  return base_model * (h * mat_tran_) * tail;
}

std::span<const ParticleBatch> EffectInstance::batches() {
  begin_batches(pbatches_, pbatch_n_);
  for (const SimEntry& e : sims_) {
    if (e.sim.live_count() == 0) continue;
    bool fresh;
    ParticleBatch& b = batch_for(pbatches_, pbatch_n_, e.sprite, e.src_blend, e.dest_blend, fresh);
    // The batch may already hold other emitters' particles; only those from this index on belong
    // to this emitter and get its keypoint transform.
    size_t first = b.rots.size();
    e.sim.append_snapshot(b.positions, b.colors, b.sizes, b.rots, true);
    if (e.kp) {
      xform_points_inplace(*e.kp, b.positions, first);
      // A transform that overflows float range leaves a particle out.
      size_t w = first;
      // Compacts in place, with w as the write position. If particles 4 to 6 were appended and 5
      // overflowed, 6 is copied over 5 and the arrays are cut to 6 particles. All four arrays must
      // move in step, or colours and sizes would go to the wrong particle.
      for (size_t i = first, n = b.rots.size(); i < n; ++i) {
        const float* p = &b.positions[i * 3];
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) continue;
        if (w != i) {
          std::copy(p, p + 3, &b.positions[w * 3]);
          std::copy(&b.colors[i * 4], &b.colors[i * 4] + 4, &b.colors[w * 4]);
          b.sizes[w * 2] = b.sizes[i * 2];
          b.sizes[w * 2 + 1] = b.sizes[i * 2 + 1];
          b.rots[w] = b.rots[i];
        }
        ++w;
      }
      b.positions.resize(w * 3);
      b.colors.resize(w * 4);
      b.sizes.resize(w * 2);
      b.rots.resize(w);
    }
    drop_if_empty(pbatches_, pbatch_n_, fresh);
  }
  // Billboards go into the same pool, so one that shares sprite and blend codes with an emitter
  // joins its batch.
  for (const auto& e : bills_) {
    bool fresh;
    ParticleBatch& b = batch_for(pbatches_, pbatch_n_, e.sprite, e.src_blend, e.dest_blend, fresh);
    e.draw.append_snapshot(b.positions, b.colors, b.sizes, b.rots);
    drop_if_empty(pbatches_, pbatch_n_, fresh);
  }
  // Covers only the slots in use; the pool itself may be longer.
  return {pbatches_.data(), pbatch_n_};
}

std::span<const MeshBatch> EffectInstance::mesh_batches() {
  begin_batches(mbatches_, mbatch_n_);
  for (const auto& e : grids_) {
    bool fresh;
    MeshBatch& b = batch_for(mbatches_, mbatch_n_, e.sprite, e.src_blend, e.dest_blend, fresh);
    e.draw.append_snapshot(b.mesh);
    drop_if_empty(mbatches_, mbatch_n_, fresh);
  }
  for (const auto& e : decals_) {
    bool fresh;
    MeshBatch& b = batch_for(mbatches_, mbatch_n_, e.sprite, e.src_blend, e.dest_blend, fresh);
    e.draw.append_snapshot(b.mesh);
    drop_if_empty(mbatches_, mbatch_n_, fresh);
  }
  return {mbatches_.data(), mbatch_n_};
}

// The quads depend on the camera position and come out in world space, so the model matrix is
// applied here and must not be applied again when drawing.
std::span<const MeshBatch> EffectInstance::cyl_batches(const Matrix& model,
                                                       const std::array<double, 3>& cam_pos) {
  begin_batches(cbatches_, cbatch_n_);
  for (const auto& e : cyls_) {
    bool fresh;
    MeshBatch& b = batch_for(cbatches_, cbatch_n_, e.sprite, e.src_blend, e.dest_blend, fresh);
    e.draw.append_snapshot_world(model, cam_pos, b.mesh);
    drop_if_empty(cbatches_, cbatch_n_, fresh);
  }
  return {cbatches_.data(), cbatch_n_};
}

// Billboards, decals and axis-locked quads count as one each; grids are not counted.
int64_t EffectInstance::live_count() const {
  int64_t n = int64_t(bills_.size() + decals_.size() + cyls_.size());
  for (const SimEntry& e : sims_) n += e.sim.live_count();
  return n;
}

// ---- EffectGroup -----------------------------------------------------------

EffectGroup::EffectGroup(const std::vector<ResolvedEffect>& effects, const Skeleton* skeleton, uint32_t seed,
                         double prewarm_seconds) {
  instances_.reserve(effects.size());
  // One budget runs through all instances in order, so earlier effects are served first.
  int64_t slots_left = GROUP_PARTICLE_SLOTS;
  uint32_t s = seed;
  for (const ResolvedEffect& r : effects) {
    instances_.emplace_back(r, s, skeleton, &slots_left);
    // The extra one leaves a gap: an instance that starts at 1234 and takes two seeds ends at
    // 1236, and the next starts at 1237.
    s = instances_.back().next_seed() + 1;
  }
  // Event effects are left out because set_active_acts() rebuilds them when they start, which
  // would discard the prewarmed particles.
  if (prewarm_seconds > 0)
    for (EffectInstance& inst : instances_)
      if (inst.act.empty()) inst.prewarm(prewarm_seconds);
  for (const EffectInstance& inst : instances_)
    if (!inst.act.empty() && std::find(acts_.begin(), acts_.end(), inst.act) == acts_.end())
      acts_.push_back(inst.act);
  // Each stream makes at most one group per instance, so filling these lists allocates nothing
  // while the number of instances stays the same.
  pgroups_.reserve(instances_.size());
  mgroups_.reserve(instances_.size());
  cgroups_.reserve(instances_.size());
}

int64_t EffectGroup::effect_count() const { return int64_t(instances_.size()); }

int64_t EffectGroup::event_count() const {
  return std::count_if(instances_.begin(), instances_.end(), [](const auto& i) { return !i.act.empty(); });
}

int64_t EffectGroup::visible_count() const {
  return std::count_if(instances_.begin(), instances_.end(), [](const auto& i) { return i.visible_now(); });
}

int64_t EffectGroup::emitter_count() const {
  int64_t n = 0;
  for (const auto& i : instances_) n += int64_t(i.sim_count());
  return n;
}

int64_t EffectGroup::billboard_count() const {
  int64_t n = 0;
  for (const auto& i : instances_) n += int64_t(i.bill_count() + i.decal_count() + i.cyl_count());
  return n;
}

int64_t EffectGroup::grid_count() const {
  int64_t n = 0;
  for (const auto& i : instances_) n += int64_t(i.grid_count());
  return n;
}

int64_t EffectGroup::hooked_count() const {
  return std::count_if(instances_.begin(), instances_.end(), [](const auto& i) { return i.bone() >= 0; });
}

// Hooks that were found but have no bone, so these effects follow the base model and not the
// animation.
int64_t EffectGroup::model_hooked_count() const {
  return std::count_if(instances_.begin(), instances_.end(),
                       [](const auto& i) { return i.hook_found() && i.bone() < 0; });
}

// Hidden effects keep their particles but are not counted.
int64_t EffectGroup::live_particle_count() const {
  int64_t n = 0;
  for (const auto& i : instances_)
    if (i.visible_now()) n += i.live_count();
  return n;
}

std::vector<std::pair<std::string, int64_t>> EffectGroup::acts_summary() const {
  std::vector<std::pair<std::string, int64_t>> out;
  for (const std::string& a : acts_)
    out.emplace_back(
        a, std::count_if(instances_.begin(), instances_.end(), [&](const auto& i) { return i.act == a; }));
  return out;
}

std::set<std::string> EffectGroup::match_acts(const std::string& clip_name) const {
  std::set<std::string> out;
  if (clip_name.empty()) return out;
  for (const std::string& a : acts_)
    for (const EffectInstance& i : instances_) {
      // One matching instance is enough to take the action, even if only that instance lists the
      // clip among its base actions.
      if (i.act != a) continue;
      if (a == clip_name ||
          std::find(i.base_acts.begin(), i.base_acts.end(), clip_name) != i.base_acts.end()) {
        out.insert(a);
        break;
      }
    }
  return out;
}

void EffectGroup::set_active_acts(const std::set<std::string>& names) {
  for (EffectInstance& i : instances_) {
    if (i.act.empty()) continue;
    bool on = names.count(i.act) != 0;
    // An event that is already on keeps running, so repeating the call with the same names doesn't
    // restart it. reset() clears `active`, which is why the flag is set after it.
    if (on && !i.active) {
      i.reset();
      i.active = true;
    } else if (!on && i.active) {
      i.active = false;
    }
  }
}

void EffectGroup::on_act_loop(const std::set<std::string>& names) {
  for (EffectInstance& i : instances_) {
    if (i.act.empty() || !i.active || !names.count(i.act)) continue;
    if (i.once) {
      // `played` hides the effect until its next reset, which comes when the action is switched
      // off and on again.
      i.played = true;
    } else {
      i.reset();
      i.active = true;
    }
  }
}

std::vector<Warning> EffectGroup::diagnostics() const {
  std::vector<Warning> out;
  for (size_t n = 0; n < instances_.size(); ++n) {
    const EffectInstance& i = instances_[n];
    int idx = int(n);
    // Tells apart effects in the messages, for example " @hook [action]"; either part is left out
    // when empty.
    std::string suffix;
    if (!i.hook_name().empty()) suffix += " @" + i.hook_name();
    if (!i.act.empty()) suffix += " [" + i.act + "]";
    const char* hook = i.hook_name().c_str();
    if (!i.hook_name().empty() && !i.hook_found())
      out.push_back({Level::warn, fmt("Эффект[%d]: hook '%s' не найден в скелете — рисуется в origin модели.",
                                      idx, hook)});
    else if (!i.hook_name().empty() && i.bone() < 0)
      out.push_back(
          {Level::info, fmt("Эффект[%d]: hook '%s' без кости (iBone<0) — стоит в пространстве модели, за "
                            "анимацией не едет.",
                            idx, hook)});
    // Omitted elements are a warning only when the effect has no drawer at all; otherwise the
    // picture is merely incomplete.
    const Level level = i.drawn() ? Level::info : Level::warn;
    if (!i.undrawn().empty())
      out.push_back({level, fmt("Эффект[%d]%s: tessaro не рисует %s.", idx, suffix.c_str(),
                                count_list(i.undrawn()).c_str())});
    if (!i.skipped().empty())
      out.push_back({level, fmt("Эффект[%d]%s: элементы пропущены (%s).", idx, suffix.c_str(),
                                count_list(i.skipped()).c_str())});
    if (!i.dummy_emitters().empty())
      out.push_back(
          {Level::info, fmt("Эффект[%d]%s: частицы рисуются как клоны dummy-элемента (%s) — tessaro этот "
                            "механизм не воспроизводит.",
                            idx, suffix.c_str(), count_list(i.dummy_emitters()).c_str())});
    for (const auto& [el, name] : i.over_limit())
      out.push_back({Level::warn,
                     fmt("Эффект[%d]%s: лимит частиц — эмиттер %d '%s' пропущен, у модели уже %lld слотов.",
                         idx, suffix.c_str(), int(el), name.c_str(), (long long)GROUP_PARTICLE_SLOTS)});
    // Reported only when none of the element messages above has already explained the empty
    // picture.
    if (!i.drawn() && i.undrawn().empty() && i.skipped().empty() && i.dummy_emitters().empty() &&
        i.over_limit().empty())
      out.push_back({Level::warn, fmt("Эффект[%d]%s: нет ни одного рисуемого элемента — в кадре пусто.", idx,
                                      suffix.c_str())});
  }
  return out;
}

void EffectGroup::update(double dt) {
  // Written as a negated comparison so that NaN is rejected along with zero and negative steps.
  if (!(dt > 0.0)) return;
  // A long stall moves the effects by 0.1 s at most: a step of 2 s counts as 0.1.
  dt = std::min(dt, 0.1);
  for (EffectInstance& i : instances_) {
    if (i.act.empty()) {
      i.update(dt);
      continue;
    }
    if (!i.active) continue;
    i.clock_ms += dt * 1000.0;
    // A repeating event with an end restarts by itself 500 ms after its window closes: start 200
    // and span 300 restart it once the clock passes 1000 ms. reset() also sets the clock back to
    // 0.
    if (!i.once && i.span_ms >= 0 && i.clock_ms > i.start_ms + i.span_ms + 500.0) {
      i.reset();
      i.active = true;
    }
    // The clock runs while the effect is hidden, but its drawers stand still, so particles begin
    // from their fresh state when the window opens.
    if (i.visible_now()) i.update(dt);
  }
}

std::span<const ParticleGroup> EffectGroup::draw_groups(const Matrix& base_model,
                                                        const std::vector<Mat4f>* bone_world) {
  pgroups_.clear();
  for (EffectInstance& i : instances_) {
    if (!i.visible_now()) continue;
    std::span<const ParticleBatch> b = i.batches();
    if (b.empty()) continue;
    Matrix m = i.model_matrix(base_model, bone_world);
    // A matrix with an infinite or NaN element would spoil every vertex, so the whole effect is
    // left out for this frame.
    if (!finite_matrix(m)) continue;
    pgroups_.push_back({m.to_gl(), b});
  }
  return pgroups_;
}

std::span<const MeshGroup> EffectGroup::mesh_groups(const Matrix& base_model,
                                                    const std::vector<Mat4f>* bone_world) {
  mgroups_.clear();
  for (EffectInstance& i : instances_) {
    if (!i.visible_now()) continue;
    std::span<const MeshBatch> b = i.mesh_batches();
    if (b.empty()) continue;
    Matrix m = i.model_matrix(base_model, bone_world);
    if (!finite_matrix(m)) continue;
    mgroups_.push_back({m.to_gl(), b});
  }
  return mgroups_;
}

std::span<const MeshGroup> EffectGroup::cyl_groups(const Matrix& base_model,
                                                   const std::vector<Mat4f>* bone_world,
                                                   const std::array<double, 3>& cam_pos) {
  cgroups_.clear();
  // The batches are already in world space, so every group shares the identity.
  static const std::array<float, 16> identity = Matrix::identity().to_gl();
  for (EffectInstance& i : instances_) {
    if (!i.visible_now() || i.cyl_count() == 0) continue;
    // Unlike in the other two streams, the matrix comes before the batches, because building the
    // quads needs it.
    Matrix m = i.model_matrix(base_model, bone_world);
    if (!finite_matrix(m)) continue;
    std::span<const MeshBatch> b = i.cyl_batches(m, cam_pos);
    if (b.empty()) continue;
    cgroups_.push_back({identity, b});
  }
  return cgroups_;
}

}  // namespace tessaro
