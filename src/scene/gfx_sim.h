// Emitter simulation: the particles of one emitter element on the CPU.
//
// Sections: generator (uniform53, sample_cone_dir), capacity, curves
// (color_at, scale_at), ParticleSnapshot, EmitterSim.
//
// Everything is in the emitter's local space, the raw element space of the
// effect document; the keypoint and binding transforms are applied by the
// effect group. Times are seconds unless a name ends in _ms. Intermediate
// values are computed in double and rounded to float32 each time they are
// stored in the particle arrays.
//
// Replay: each emitter owns an MT19937 generator seeded with one 32-bit
// value (the reference init_genrand seeding, which std::mt19937 uses), and
// its draws happen in a fixed order, so the same element, seed and updates
// give the same particles bit for bit.
//
// Values of the element that are not finite count as the field's default;
// a particle whose output would not be finite (a huge speed overflowing
// float32, say) stays in its slot but is left out of the snapshot.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "formats/gfx.h"

namespace tessaro {

// ---- generator -------------------------------------------------------------

// A double in [0, 1) from two consecutive outputs a, b: (floor(a / 2^5) *
// 2^26 + floor(b / 2^6)) / 2^53 (the reference genrand_res53).
double uniform53(std::mt19937& rng);

// A direction uniform over the spherical cap of `half_angle` radians around
// +Z; (0, 0, 1) without any draw for a half-angle of at most 1e-6, otherwise
// two draws (cosine, then azimuth). A half-angle of pi or more covers the
// whole sphere.
std::array<double, 3> sample_cone_dir(std::mt19937& rng, double half_angle);

// ---- capacity --------------------------------------------------------------

// Particle slots of one emitter at most.
constexpr int HARD_CAP = 2000;

// floor(rate * ttl * 1.2) + 8 with ttl >= 0.001 and rate >= 0, limited by a
// quota of 0 or more, then clamped to 1..HARD_CAP.
int emitter_capacity(const GfxElement& el);

// ---- curves ----------------------------------------------------------------

// Colour stops of a curve as RGBA 0..1, with their transition times (ms).
struct ColorStopF {
  std::array<double, 4> rgba;
  double time_span;
};
std::vector<ColorStopF> color_stops(const std::vector<GfxColorStop>& curve);

// The particle colour at an age: `base` modulated by the curve (the first
// stop at age 0, then linear transitions, holding the last stop). With
// `alpha_only` only the alpha is modulated. An empty curve gives `base`.
std::array<double, 4> color_at(const std::vector<ColorStopF>& curve, const std::array<double, 4>& base,
                               double age_ms, bool alpha_only);

// base * (from + (to - from) * min(1, age_ms / duration)); base * to for a
// duration of 0 or less; base without a curve.
double scale_at(const std::optional<std::array<double, 3>>& curve, double base, double age_ms);

// ---- snapshot --------------------------------------------------------------

// The live particles in ascending slot order: N x 3 positions (local space),
// N x 4 colours (RGBA 0..1, not premultiplied), N edge lengths of the square
// particle, N rotations (radians, about the viewing axis).
struct ParticleSnapshot {
  std::vector<float> positions;
  std::vector<float> colors;
  std::vector<float> sizes;
  std::vector<float> rotations;

  size_t count() const { return rotations.size(); }
  void clear();
};

// ---- EmitterSim ------------------------------------------------------------

class EmitterSim {
 public:
  // `el` must outlive the simulation (the effect group keeps the document).
  // The slots are allocated here, once; no particle exists yet. `gfx_scale`
  // multiplies the particle size.
  explicit EmitterSim(const GfxElement& el, uint32_t seed = 1234, double gfx_scale = 1.0);

  // Ages, accelerates, moves and retires the live particles, then spawns
  // floor(accumulated rate * time) new ones into free slots in ascending
  // order (those that find no slot are dropped). dt in seconds, >= 0.
  void update(double dt);
  // floor(seconds / dt) updates of dt; nothing for dt <= 0.
  void prewarm(double seconds = 1.0, double dt = 1.0 / 30.0);

  ParticleSnapshot snapshot() const;
  // Appends the snapshot to the arrays (which keep their capacity, so a
  // steady state allocates nothing). With `size_pairs` every size is written
  // twice (width, height). Returns the number of particles appended.
  size_t append_snapshot(std::vector<float>& positions, std::vector<float>& colors, std::vector<float>& sizes,
                         std::vector<float>& rotations, bool size_pairs) const;

  const GfxElement& el() const { return *el_; }
  uint32_t seed() const { return seed_; }
  int cap() const { return cap_; }
  double gfx_scale() const { return gfx_scale_; }
  int live_count() const { return live_; }
  // Slot i is in use.
  bool alive(int i) const { return alive_[size_t(i)] != 0; }
  const std::array<float, 3>& acc_dir() const { return acc_dir_; }

 private:
  void spawn_one(size_t i);

  const GfxElement* el_;
  uint32_t seed_;
  std::mt19937 rng_;
  double gfx_scale_;
  int cap_;
  int live_ = 0;
  double accumulator_ = 0.0;
  std::array<float, 3> acc_dir_;

  // The element's values, finite.
  double rate_, ttl_, angle_, speed_, par_acc_, acc_;
  double scale_min_, scale_max_, rot_min_, rot_max_, base_dim_;
  std::array<double, 4> col0_, col1_;
  std::vector<ColorStopF> curve_;

  // Structure of arrays, cap entries each (x 3 or x 4 where noted).
  std::vector<float> pos_;   // x 3
  std::vector<float> vel_;   // x 3, units per second
  std::vector<float> age_;   // seconds since spawn
  std::vector<float> life_;  // seconds
  std::vector<float> base_scale_;
  std::vector<float> base_col_;  // x 4
  std::vector<float> rot_;
  std::vector<uint8_t> alive_;
  std::vector<uint8_t> was_alive_;  // scratch of update()
};

}  // namespace tessaro
