/*
 * Pins the behaviour of the particle simulation: an EmitterSim is built from an element and a
 * seed, advanced by update or prewarm, and read through snapshot. Elements come from text keys, so
 * damaged numbers can be fed in as a document would hold them. Several tests recompute the
 * expected values with the same double arithmetic, float32 rounding and random draws, and compare
 * them exactly, so a changed order of draws or of rounding steps fails here. The free functions
 * for capacity, colour curve and scale curve are also tested on their own.
 */
#include "scene/gfx_sim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "support/gfx_writer.h"

namespace tessaro {
namespace {

using testing::bare_emitter;
using testing::gfx_doc;
using testing::KeyValues;

constexpr double PI = 3.14159265358979323846;

// Returns a copy of the element, so the temporary document may go away. Keys that a test leaves
// out take their defaults.
GfxElement emitter(const KeyValues& keys) { return gfx_doc({bare_emitter("e", keys)}).elements.at(0); }

TEST(EmitterCapacity, FollowsRateLifetimeAndQuota) {
  struct Case {
    KeyValues keys;
    int cap;
  };
  // Rate 20 with a life of 1.5 s keeps about 30 particles alive, and 44 slots leave a margin. A
  // zero, negative or NaN rate still gives 8, a quota of 0 gives 1, and 1e300 * 1e300 overflows to
  // infinity but ends at HARD_CAP.
  const Case cases[] = {
      {{{"EmissionRate", "0"}}, 8},
      {{{"EmissionRate", "100"}, {"Quota", "0"}}, 1},
      {{{"EmissionRate", "100"}, {"Quota", "5"}}, 5},
      {{{"EmissionRate", "10000"}, {"TTL", "10"}}, 2000},
      {{{"EmissionRate", "20"}, {"TTL", "1.5"}}, 44},
      {{{"EmissionRate", "-5"}, {"TTL", "-1"}}, 8},
      {{{"EmissionRate", "1e300"}, {"TTL", "1e300"}}, HARD_CAP},
      {{{"EmissionRate", "nan"}, {"TTL", "inf"}}, 8},
      {{{"EmissionRate", "inf"}, {"Quota", "3"}}, 3},
  };
  for (const Case& c : cases) {
    GfxElement el = emitter(c.keys);
    EXPECT_EQ(emitter_capacity(el), c.cap) << c.keys[0].second;
    // The simulation must size its storage by the same rule as the free function.
    EXPECT_EQ(EmitterSim(el).cap(), c.cap);
  }
}

TEST(EmitterSim, QuotaBoundsTheLiveParticles) {
  GfxElement el = emitter({{"EmissionRate", "100"}, {"Quota", "5"}, {"TTL", "10"}});
  EmitterSim sim(el);
  // Rate 100 over 2 s asks for 200 spawns, and a life of 10 s lets none expire, so the quota alone
  // holds the count at 5.
  for (int i = 0; i < 20; ++i) sim.update(0.1);
  EXPECT_EQ(sim.live_count(), 5);
  EXPECT_EQ(sim.snapshot().count(), 5u);
}

TEST(EmitterSim, AccumulatorCarriesTheFraction) {
  GfxElement el = emitter({{"EmissionRate", "3"}, {"TTL", "100"}});
  EmitterSim sim(el);
  std::vector<int> live;
  for (int i = 0; i < 10; ++i) {
    sim.update(0.1);
    live.push_back(sim.live_count());
  }
  // Each update adds 0.3. The fourth reaches 1.2, spawns one particle and carries 0.2 on, and the
  // seventh reaches 1.1. Dropping the rest after each update would spawn nothing at all.
  EXPECT_EQ(live, (std::vector<int>{0, 0, 0, 1, 1, 1, 2, 2, 2, 3}));
}

TEST(EmitterSim, NoParticleBeforeTheFirstUpdateAndNoneAtRateZero) {
  GfxElement el = emitter({{"EmissionRate", "0"}});
  EmitterSim sim(el);
  EXPECT_EQ(sim.snapshot().count(), 0u);
  // Prewarming must not force a spawn either, and an empty snapshot has all its arrays empty.
  sim.prewarm(5.0);
  EXPECT_EQ(sim.live_count(), 0);
  ParticleSnapshot s = sim.snapshot();
  EXPECT_TRUE(s.positions.empty() && s.colors.empty() && s.sizes.empty() && s.rotations.empty());
}

// The draws of one spawn in their order: cone (two draws), scale, colour
// (one draw for all channels), rotation.
TEST(EmitterSim, SpawnDrawsInOrderFromItsOwnGenerator) {
  GfxElement el = emitter({{"EmissionRate", "10"},
                           {"TTL", "100"},
                           {"Angle", "0.7"},
                           {"Speed", "2"},
                           {"ScaleMin", "1"},
                           {"ScaleMax", "3"},
                           {"ColorMin", "-16777216"},  // opaque black
                           {"ColorMax", "-1"},
                           {"RotMin", "0.5"},
                           {"RotMax", "1.5"},
                           {"ParticleWidth", "0.4"},
                           {"ParticleHeight", "0.2"}});
  // 77 is the seed; the third argument, 2.0, multiplies the particle size.
  EmitterSim sim(el, 77, 2.0);
  sim.update(0.1);  // one spawn, not moved yet
  sim.update(0.1);  // moves it, spawns a second

  std::mt19937 ref(77);
  // Writes out a 53-bit uniform number in [0, 1): 27 bits of one output and 26 of the next, joined
  // as (a * 2^26 + b) / 2^53. Every call uses up two generator outputs, a before b.
  auto u = [&] {
    double a = double(ref() >> 5), b = double(ref() >> 6);
    return (a * 67108864.0 + b) / 9007199254740992.0;
  };
  ParticleSnapshot s = sim.snapshot();
  ASSERT_EQ(s.count(), 2u);
  // Both particles read one stream: the first takes draws 1 to 5 and the second draws 6 to 10, so
  // a draw too many or too few upsets everything after it.
  for (size_t p = 0; p < 2; ++p) {
    double ca = std::cos(0.7);
    // The cosine, not the angle, is drawn evenly between cos(0.7) and 1, which spreads the
    // directions evenly over the cap around +z.
    double c = ca + (1 - ca) * u();
    double sn = std::sqrt(1 - c * c);
    double phi = 2 * PI * u();
    double dir[3] = {sn * std::cos(phi), sn * std::sin(phi), c};
    double scale = 1 + 2 * u();
    double col = u();
    double rot = 0.5 + 1.0 * u();
    for (int k = 0; k < 3; ++k) {
      float vel = float(dir[k] * 2);
      // The first particle has moved for one step of 0.1; the second was spawned after the move
      // and still sits at the origin.
      float pos = p == 0 ? float(0.0 + double(vel) * 0.1) : 0.0f;
      EXPECT_EQ(s.positions[p * 3 + size_t(k)], pos) << p << " " << k;
    }
    // Half the sum of width and height is 0.3, doubled by the factor 2.0 to 0.6, then multiplied
    // by the scale as rounded to float32.
    EXPECT_EQ(s.sizes[p], float(0.5 * (0.4 + 0.2) * 2.0 * double(float(scale))));
    EXPECT_EQ(s.colors[p * 4 + 0], float(col));
    EXPECT_EQ(s.colors[p * 4 + 3], 1.0f);
    EXPECT_EQ(s.rotations[p], float(rot));
  }
}

TEST(EmitterSim, NarrowConeDrawsNothingForTheDirection) {
  // Without an Angle the direction is exactly +z and takes no draws. Scale and colour still use
  // one draw each although no range is given, so the rotation is the third.
  GfxElement el = emitter({{"EmissionRate", "10"}, {"Speed", "1"}, {"RotMax", "1"}});
  EmitterSim sim(el, 5);
  sim.update(0.1);
  sim.update(0.1);
  std::mt19937 ref(5);
  uniform53(ref);  // scale
  uniform53(ref);  // colour
  float rot = float(uniform53(ref));
  ParticleSnapshot s = sim.snapshot();
  EXPECT_EQ(s.rotations[0], rot);
  EXPECT_EQ(s.positions[0], 0.0f);
  EXPECT_EQ(s.positions[1], 0.0f);
  EXPECT_EQ(s.positions[2], float(double(1.0f) * 0.1));
}

TEST(EmitterSim, WholeSphereAtAngleOfPi) {
  GfxElement el = emitter({{"EmissionRate", "1000"}, {"Angle", "3.2"}, {"Speed", "1"}, {"TTL", "10"}});
  EmitterSim sim(el);
  // 200 particles spawn here and move in the next update, which adds 100 more at the origin. About
  // half of the 200 end below z = 0, some 100, well over the limit of 300 / 4 = 75.
  sim.update(0.2);
  sim.update(0.1);
  ParticleSnapshot s = sim.snapshot();
  int below = 0;
  for (size_t i = 0; i < s.count(); ++i)
    if (s.positions[i * 3 + 2] < 0) ++below;
  EXPECT_GT(below, int(s.count()) / 4);
}

// Velocity and position in double, rounded to float32 at every store, in the
// order: age, Acc, ParAcc (on the new velocity), position.
TEST(EmitterSim, UpdateOrderAndRounding) {
  GfxElement el = emitter({{"EmissionRate", "10"},
                           {"TTL", "100"},
                           {"Speed", "1.3"},
                           {"Acc", "0.7"},
                           {"AccDir", "3, 0, 4"},
                           {"ParAcc", "-0.45"}});
  EmitterSim sim(el);
  // This update just spawns the particle; the steps below are the ones that move it.
  sim.update(0.1);
  // AccDir is normalised: (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8).
  float ad[3] = {float(3.0 / 5.0), 0.0f, float(4.0 / 5.0)};
  EXPECT_EQ(sim.acc_dir()[0], ad[0]);
  EXPECT_EQ(sim.acc_dir()[2], ad[2]);
  float v[3] = {0.0f, 0.0f, float(1.3)};
  float p[3] = {0, 0, 0};
  const double dt = 1.0 / 30.0;
  for (int step = 0; step < 5; ++step) {
    sim.update(dt);
    for (int k = 0; k < 3; ++k) v[k] = float(double(v[k]) + double(ad[k]) * (0.7 * dt));
    // The floor of 1e-6 keeps the division below defined for a particle at rest.
    double len = std::max(std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]), 1e-6);
    // The copy matters: each component must use the velocity from before ParAcc, together with the
    // one length taken from it.
    double vv[3] = {v[0], v[1], v[2]};
    for (int k = 0; k < 3; ++k) v[k] = float(vv[k] + vv[k] / len * (-0.45 * dt));
    for (int k = 0; k < 3; ++k) p[k] = float(double(p[k]) + double(v[k]) * dt);
  }
  ParticleSnapshot s = sim.snapshot();
  for (int k = 0; k < 3; ++k) EXPECT_EQ(s.positions[size_t(k)], p[k]) << k;
}

TEST(EmitterSim, RetiredSlotIsRefilledInTheSameUpdate) {
  GfxElement el = emitter({{"EmissionRate", "10"}, {"TTL", "0.1"}});
  EmitterSim sim(el);
  sim.update(0.1);
  sim.update(0.1);  // age reaches life: retired, and the slot gets the new spawn
  ParticleSnapshot s = sim.snapshot();
  // Spawning before retiring, or not retiring at all, would not leave exactly one fresh particle
  // here.
  ASSERT_EQ(s.count(), 1u);
  EXPECT_EQ(s.colors[3], 1.0f);  // a fresh particle: no fade yet
}

TEST(EmitterSim, FadeOverTheLastFifthOfLife) {
  // With a quota of 1 later spawns find no free slot, so the same particle is followed through its
  // life.
  GfxElement el = emitter({{"EmissionRate", "1"}, {"TTL", "1"}, {"Quota", "1"}});
  EmitterSim sim(el);
  sim.update(1.0);  // spawned at age 0
  struct Step {
    double dt, alpha;
  };
  // Alpha is the life left divided by a fifth of the life: at age 0.8 it is 0.2 / 0.2 = 1, at age
  // 0.9 it is 0.1 / 0.2 = 0.5.
  for (Step st : {Step{0.8, 1.0}, Step{0.1, 0.5}}) {
    sim.update(st.dt);
    ParticleSnapshot s = sim.snapshot();
    ASSERT_EQ(s.count(), 1u);
    EXPECT_NEAR(s.colors[3], st.alpha, 1e-5);
  }
}

TEST(ColorCurve, InterpolatesHoldsAndModulates) {
  std::vector<GfxColorStop> stops = {{-16777216, 0.0}, {-1, 500.0}};  // black to white
  std::vector<ColorStopF> curve = color_stops(stops);
  std::array<double, 4> base = {0.5, 1.0, 1.0, 0.8};
  // Stop times are in milliseconds. Halfway from black to white is 0.5, times the base red 0.5
  // gives 0.25. After the last stop its colour holds, and an empty curve returns the base
  // unchanged.
  EXPECT_NEAR(color_at(curve, base, 250, false)[0], 0.25, 1e-12);
  EXPECT_NEAR(color_at(curve, base, 500, false)[0], 0.5, 1e-12);
  EXPECT_NEAR(color_at(curve, base, 9000, false)[1], 1.0, 1e-12);
  EXPECT_EQ(color_at({}, base, 100, false), base);
  // Both stops are white and alpha alone falls from 1 to 0, so at 50 of 100 ms the base alpha 0.8
  // becomes 0.4.
  std::vector<ColorStopF> fade = color_stops({{-1, 0.0}, {0x00FFFFFF, 100.0}});
  std::array<double, 4> half = color_at(fade, base, 50, true);
  EXPECT_EQ(half[0], 0.5);
  EXPECT_NEAR(half[3], 0.4, 1e-12);
}

TEST(EmitterSim, ColourCurveReplacesTheFade) {
  GfxElement el = emitter({{"EmissionRate", "1"}, {"TTL", "1"}, {"Quota", "1"}});
  // Both stops are opaque white. At age 0.95 the usual fade would give 0.25, so an alpha of 1
  // proves that the curve has taken its place.
  el.color_curve = {{-1, 0.0}, {-1, 500.0}};
  EmitterSim sim(el);
  sim.update(1.0);
  sim.update(0.95);
  EXPECT_EQ(sim.snapshot().colors[3], 1.0f);
}

TEST(ScaleCurve, FromToOverDuration) {
  EXPECT_EQ(scale_at(std::nullopt, 2.0, 100), 2.0);
  // The array holds from, to and the duration in milliseconds. A duration of 0 goes straight to
  // the end value, 3 * 2 = 6, with no division by zero; at 500 of 1000 ms the factor is 2, giving
  // 4.
  EXPECT_EQ(scale_at(std::array<double, 3>{1, 3, 0}, 2.0, 0), 6.0);
  EXPECT_EQ(scale_at(std::array<double, 3>{1, 3, 1000}, 2.0, 500), 4.0);
  EXPECT_EQ(scale_at(std::array<double, 3>{1, 3, 1000}, 2.0, 5000), 6.0);
}

TEST(EmitterSim, SameSeedReplaysDifferentSeedDiffers) {
  GfxElement el = emitter({{"EmissionRate", "40"}, {"Angle", "1"}, {"Speed", "2"}, {"RotMax", "3"}});
  EmitterSim a(el, 9), b(el, 9), c(el, 10);
  for (int i = 0; i < 12; ++i) a.update(0.05), b.update(0.05), c.update(0.05);
  EXPECT_EQ(a.snapshot().positions, b.snapshot().positions);
  EXPECT_EQ(a.snapshot().rotations, b.snapshot().rotations);
  EXPECT_NE(a.snapshot().rotations, c.snapshot().rotations);
}

TEST(EmitterSim, PrewarmRunsWholeSteps) {
  GfxElement el = emitter({{"EmissionRate", "30"}, {"TTL", "10"}});
  EmitterSim warm(el);
  // 0.8 s is run as 24 steps of 1/30 s, each spawning one particle at rate 30. The result must
  // equal stepping by hand.
  warm.prewarm(0.8);
  EXPECT_EQ(warm.live_count(), 24);
  EmitterSim stepped(el);
  for (int i = 0; i < 24; ++i) stepped.update(1.0 / 30.0);
  EXPECT_EQ(warm.snapshot().positions, stepped.snapshot().positions);
}

// Values that are not finite or overflow float32 never reach a snapshot.
TEST(EmitterSim, DamagedValuesGiveFiniteSnapshots) {
  const KeyValues cases[] = {
      {{"Speed", "nan"}, {"Angle", "nan"}},
      {{"Speed", "1e300"}, {"Angle", "1"}},
      {{"Speed", "3e38"}, {"ParAcc", "3e38"}, {"Acc", "-3e38"}},
      {{"ScaleMin", "-inf"}, {"ScaleMax", "inf"}, {"RotMin", "inf"}},
      {{"ParticleWidth", "1e308"}, {"ParticleHeight", "1e308"}, {"ScaleChage", "1e308, 1e308, 0"}},
      {{"TTL", "nan"}, {"AccDir", "inf, nan, 1"}, {"Acc", "5"}},
  };
  for (const KeyValues& keys : cases) {
    KeyValues k = keys;
    // The huge rate fills the slots at once, so the damaged values reach as many particles as the
    // capacity allows.
    k.push_back({"EmissionRate", "1e9"});
    GfxElement el = emitter(k);
    // The size factor 1e30 adds one more way to leave the float32 range, whose largest value is
    // about 3.4e38.
    EmitterSim sim(el, 1234, 1e30);
    for (int i = 0; i < 10; ++i) sim.update(0.1);
    EXPECT_LE(sim.cap(), HARD_CAP);
    ParticleSnapshot s = sim.snapshot();
    for (const std::vector<float>* v : {&s.positions, &s.colors, &s.sizes, &s.rotations})
      for (float f : *v) ASSERT_TRUE(std::isfinite(f)) << keys[0].first << " " << keys[0].second;
  }
}

}  // namespace
}  // namespace tessaro
