/*
 * Simulates one emitter's particles in a fixed set of reusable slots and converts the live ones to
 * arrays for drawing. The constructor turns the element's numbers into finite members and sizes
 * the slot arrays; update then integrates, retires and spawns, and append_snapshot evaluates the
 * colour and size curves from each particle's age. The count live_ must match the flags in alive_,
 * which only spawning and retiring change. Random numbers are drawn only in spawn_one, so the
 * number and order of spawns decide what each particle gets.
 */
#include "scene/gfx_sim.h"

#include <algorithm>
#include <cmath>

namespace tessaro {

namespace {

constexpr double PI = 3.14159265358979323846;

// max(lo, x) that keeps `lo` when x is NaN.
double at_least(double lo, double x) { return x > lo ? x : lo; }
double finite_or(double x, double def) { return std::isfinite(x) ? x : def; }

bool finite4(const float* v) {
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]) && std::isfinite(v[3]);
}

}  // namespace

// ---- generator -------------------------------------------------------------

double uniform53(std::mt19937& rng) {
  // The shifts leave 27 and 26 bits, which together make a 53-bit integer that a double holds
  // exactly; the largest result is (2^53 - 1) / 2^53, still below 1. Separate statements fix which
  // output comes first.
  uint32_t a = uint32_t(rng()) >> 5;
  uint32_t b = uint32_t(rng()) >> 6;
  return (double(a) * 67108864.0 + double(b)) * (1.0 / 9007199254740992.0);
}

std::array<double, 3> sample_cone_dir(std::mt19937& rng, double half_angle) {
  // Written as a negated comparison so that a NaN angle also takes this branch.
  if (!(half_angle > 1e-6)) return {0.0, 0.0, 1.0};
  double ca = std::cos(std::min(half_angle, PI));
  // Equal steps in the cosine cover equal areas of the sphere, so drawing the cosine evenly avoids
  // crowding at the pole. For a half-angle of pi, ca is -1 and c spans -1 to 1.
  double c = ca + (1.0 - ca) * uniform53(rng);
  // Rounding can push 1 - c * c slightly below zero, which would make the root NaN.
  double s = std::sqrt(std::max(0.0, 1.0 - c * c));
  double phi = 2.0 * PI * uniform53(rng);
  return {s * std::cos(phi), s * std::sin(phi), c};
}

// ---- capacity --------------------------------------------------------------

int emitter_capacity(const GfxElement& el) {
  double ttl = at_least(0.001, finite_or(el.ttl, 1.0));
  double rate = at_least(0.0, finite_or(el.emission_rate, 0.0));
  // A rate of 10 and a ttl of 2 give 24 + 8 = 32 slots.
  double want = std::floor(rate * ttl * 1.2) + 8.0;
  if (el.quota >= 0) want = std::min(want, double(el.quota));
  // Clamped while still a double, because a huge or infinite product would not fit an int. A quota
  // of 0 still leaves one slot.
  return int(std::max(1.0, std::min(double(HARD_CAP), want)));
}

// ---- curves ----------------------------------------------------------------

std::vector<ColorStopF> color_stops(const std::vector<GfxColorStop>& curve) {
  std::vector<ColorStopF> out;
  out.reserve(curve.size());
  for (const GfxColorStop& s : curve) out.push_back({argb_to_rgba_f(s.color), finite_or(s.time_span, 0.0)});
  return out;
}

std::array<double, 4> color_at(const std::vector<ColorStopF>& curve, const std::array<double, 4>& base,
                               double age_ms, bool alpha_only) {
  if (curve.empty()) return base;
  // Also turns a NaN age into 0, since std::max keeps its first argument when the comparison
  // fails.
  double t = std::max(0.0, age_ms);
  std::array<double, 4> m = curve[0].rgba;
  // A stop's time_span is the length of the transition into it, so that of the first stop is not
  // used. With spans 0, 100, 200 and an age of 150 ms, 100 is used up by the first transition and
  // the remaining 50 gives f = 0.25 between the second and third stops.
  for (size_t k = 1; k < curve.size(); ++k) {
    double seg = std::max(0.0, curve[k].time_span);
    const std::array<double, 4>& c1 = curve[k].rgba;
    if (t < seg) {
      // seg is above 0 here, as t is at least 0 and below it; a zero span is passed over and jumps
      // straight to its stop.
      double f = t / seg;
      for (int i = 0; i < 4; ++i) m[i] = m[i] + (c1[i] - m[i]) * f;
      break;
    }
    t -= seg;
    m = c1;
  }
  if (alpha_only) return {base[0], base[1], base[2], base[3] * m[3]};
  return {base[0] * m[0], base[1] * m[1], base[2] * m[2], base[3] * m[3]};
}

double scale_at(const std::optional<std::array<double, 3>>& curve, double base, double age_ms) {
  if (!curve) return base;
  double from = (*curve)[0], to = (*curve)[1], duration = (*curve)[2];
  if (!(duration > 0.0)) return base * to;
  // For a curve {1, 3, 500}, base 2 and age 250 ms, f is 0.5 and the result is 2 * 2 = 4.
  double f = std::min(1.0, age_ms / duration);
  return base * (from + (to - from) * f);
}

void ParticleSnapshot::clear() {
  positions.clear();
  colors.clear();
  sizes.clear();
  rotations.clear();
}

// ---- EmitterSim ------------------------------------------------------------

EmitterSim::EmitterSim(const GfxElement& el, uint32_t seed, double gfx_scale)
    : el_(&el), seed_(seed), rng_(seed), gfx_scale_(finite_or(gfx_scale, 1.0)), cap_(emitter_capacity(el)) {
  // Rate and ttl get the same limits as in emitter_capacity, so the slot count fits the values
  // simulated.
  rate_ = at_least(0.0, finite_or(el.emission_rate, 0.0));
  ttl_ = at_least(0.001, finite_or(el.ttl, 1.0));
  angle_ = finite_or(el.angle, 0.0);
  speed_ = finite_or(el.speed, 0.0);
  par_acc_ = finite_or(el.par_acc, 0.0);
  acc_ = finite_or(el.acc, 0.0);
  scale_min_ = finite_or(el.scale_min, 1.0);
  scale_max_ = finite_or(el.scale_max, 1.0);
  rot_min_ = finite_or(el.rot_min, 0.0);
  rot_max_ = finite_or(el.rot_max, 0.0);
  // Particles are square, so width and height are averaged: 0.4 and 0.2 at a scale of 2 give an
  // edge of 0.6.
  base_dim_ = 0.5 * (finite_or(el.par_width, 0.2) + finite_or(el.par_height, 0.2)) * gfx_scale_;
  col0_ = argb_to_rgba_f(el.color_min);
  col1_ = argb_to_rgba_f(el.color_max);
  curve_ = color_stops(el.color_curve);

  double d[3] = {finite_or(el.acc_dir[0], 0.0), finite_or(el.acc_dir[1], 0.0), finite_or(el.acc_dir[2], 0.0)};
  double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  // A direction that is nearly zero, or whose length overflows, is left unnormalised instead of
  // being divided by a useless length.
  if (len > 1e-6 && std::isfinite(len))
    for (double& c : d) c /= len;
  acc_dir_ = {float(d[0]), float(d[1]), float(d[2])};

  size_t n = size_t(cap_);
  pos_.assign(n * 3, 0.0f);
  vel_.assign(n * 3, 0.0f);
  age_.assign(n, 0.0f);
  life_.assign(n, 0.0f);
  base_scale_.assign(n, 1.0f);
  base_col_.assign(n * 4, 1.0f);
  rot_.assign(n, 0.0f);
  alive_.assign(n, 0);
  was_alive_.assign(n, 0);
}

// Fills slot i, which must be free, or live_ would count it twice. The draws run direction, scale,
// colour, rotation; reordering them changes every replay of a given seed.
void EmitterSim::spawn_one(size_t i) {
  float* p = &pos_[i * 3];
  p[0] = p[1] = p[2] = 0.0f;
  std::array<double, 3> dir = sample_cone_dir(rng_, angle_);
  float* v = &vel_[i * 3];
  for (int k = 0; k < 3; ++k) v[k] = float(dir[size_t(k)] * speed_);
  age_[i] = 0.0f;
  life_[i] = float(ttl_);
  base_scale_[i] = float(scale_min_ + (scale_max_ - scale_min_) * uniform53(rng_));
  // One draw serves all four channels, so the colour lies on the line between the two end colours.
  double u = uniform53(rng_);
  float* c = &base_col_[i * 4];
  for (int k = 0; k < 4; ++k) c[k] = float(col0_[size_t(k)] + (col1_[size_t(k)] - col0_[size_t(k)]) * u);
  rot_[i] = float(rot_min_ + (rot_max_ - rot_min_) * uniform53(rng_));
  alive_[i] = 1;
  ++live_;
}

void EmitterSim::update(double dt) {
  if (!std::isfinite(dt) || dt < 0.0) return;
  size_t n = size_t(cap_);
  if (live_ > 0) {
    const double ax = acc_dir_[0], ay = acc_dir_[1], az = acc_dir_[2];
    for (size_t i = 0; i < n; ++i) {
      was_alive_[i] = alive_[i];
      if (!alive_[i]) continue;
      age_[i] = float(double(age_[i]) + dt);
      float* v = &vel_[i * 3];
      if (acc_ != 0.0) {
        double k = acc_ * dt;
        v[0] = float(double(v[0]) + ax * k);
        v[1] = float(double(v[1]) + ay * k);
        v[2] = float(double(v[2]) + az * k);
      }
      if (par_acc_ != 0.0) {
        double vx = v[0], vy = v[1], vz = v[2];
        // The lower bound avoids a division by zero; a particle at rest has no direction and gains
        // nothing here. With velocity (3, 0, 4), par_acc 5 and dt 0.1, k is 0.5 and the velocity
        // becomes (3.3, 0, 4.4).
        double len = std::max(std::sqrt(vx * vx + vy * vy + vz * vz), 1e-6);
        double k = par_acc_ * dt;
        v[0] = float(vx + vx / len * k);
        v[1] = float(vy + vy / len * k);
        v[2] = float(vz + vz / len * k);
      }
      float* p = &pos_[i * 3];
      // Uses the velocity just updated, so acceleration already affects this step's movement.
      for (int c = 0; c < 3; ++c) p[c] = float(double(p[c]) + double(v[c]) * dt);
    }
    // Retiring comes before spawning, so slots freed here can be refilled in the same update.
    for (size_t i = 0; i < n; ++i)
      if (was_alive_[i] && age_[i] >= life_[i]) {
        alive_[i] = 0;
        --live_;
      }
  }
  // The fraction carries over between updates: a rate of 10 with dt 0.25 gives 2.5, so 2 spawn and
  // 0.5 stays, and the next update reaches 3.
  accumulator_ += rate_ * dt;
  double whole = std::floor(accumulator_);
  accumulator_ -= whole;
  // An overflow to infinity leaves NaN after the subtraction, which would otherwise stay for good;
  // `whole` is still infinite and fills every free slot.
  if (!std::isfinite(accumulator_)) accumulator_ = 0.0;
  if (!(whole > 0.0)) return;
  // More than the slots can take is as good as all of them.
  size_t want = whole >= double(n) ? n : size_t(whole);
  for (size_t i = 0; i < n && want > 0; ++i) {
    if (alive_[i]) continue;
    spawn_one(i);
    --want;
  }
}

void EmitterSim::prewarm(double seconds, double dt) {
  if (!(dt > 0.0) || !std::isfinite(dt) || !std::isfinite(seconds)) return;
  double steps = std::floor(seconds / dt);
  for (double k = 0; k < steps; k += 1.0) update(dt);
}

size_t EmitterSim::append_snapshot(std::vector<float>& positions, std::vector<float>& colors,
                                   std::vector<float>& sizes, std::vector<float>& rotations,
                                   bool size_pairs) const {
  if (live_ == 0) return 0;
  const bool has_curve = !curve_.empty();
  const bool alpha_only = el_->color_curve_alpha_only;
  size_t added = 0;
  for (size_t i = 0, n = size_t(cap_); i < n; ++i) {
    if (!alive_[i]) continue;
    double age = age_[i];
    double age_ms = age * 1000.0;
    const float* bc = &base_col_[i * 4];
    std::array<double, 4> col = color_at(curve_, {bc[0], bc[1], bc[2], bc[3]}, age_ms, alpha_only);
    double scale = scale_at(el_->scale_curve, base_scale_[i], age_ms);
    double fade = 1.0;
    // Without a colour curve the alpha fades linearly over the last fifth of the life: at 90
    // percent of it, fade is 0.5.
    if (!has_curve) {
      double frac = age / std::max(0.001, double(life_[i]));
      if (frac >= 0.8) fade = std::max(0.0, (1.0 - frac) / 0.2);
    }
    float out_col[4] = {float(col[0]), float(col[1]), float(col[2]), float(col[3] * fade)};
    float size = float(at_least(0.0, base_dim_ * scale));
    const float* p = &pos_[i * 3];
    // Tested before anything is appended, so the arrays stay in step and the returned count can be
    // lower than live_.
    if (!finite4(out_col) || !std::isfinite(size) || !std::isfinite(rot_[i]) || !std::isfinite(p[0]) ||
        !std::isfinite(p[1]) || !std::isfinite(p[2]))
      continue;
    positions.insert(positions.end(), p, p + 3);
    colors.insert(colors.end(), out_col, out_col + 4);
    sizes.push_back(size);
    if (size_pairs) sizes.push_back(size);
    rotations.push_back(rot_[i]);
    ++added;
  }
  return added;
}

ParticleSnapshot EmitterSim::snapshot() const {
  ParticleSnapshot s;
  size_t n = size_t(live_);
  s.positions.reserve(n * 3);
  s.colors.reserve(n * 4);
  s.sizes.reserve(n);
  s.rotations.reserve(n);
  append_snapshot(s.positions, s.colors, s.sizes, s.rotations, false);
  return s;
}

}  // namespace tessaro
