/*
 * Checks how an EffectGroup places, times, limits and draws a model's effects. Each test builds
 * ResolvedEffect records from small element lists and hands them to a group. It then drives the
 * group by activating actions, updating by a time step and asking for draw groups, and reads the
 * results back from the instances, the batches and the diagnostics. Apart from the prewarming
 * test, groups are built with seed 1234 and a last argument of 0, so particle counts start from
 * zero and can be worked out by hand.
 */
#include "scene/effects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "support/gfx_writer.h"

namespace tessaro {
namespace {

using testing::bare_decal;
using testing::bare_emitter;
using testing::bare_grid;
using testing::gfx_doc;
using testing::GfxElementDesc;
using testing::KeyValues;
using testing::set_key;

// An empty hook leaves the effect unattached and an empty act makes it always on. A named act
// makes it an event, hidden until set_active_acts names it. Timing, once and scale keep their
// defaults here, so tests set them on the result before they build the group.
ResolvedEffect effect(const std::vector<GfxElementDesc>& elements, const std::string& hook = {},
                      const std::string& act = {}, const KeyValues& header = {}) {
  ResolvedEffect r;
  r.doc = std::make_shared<const GfxDoc>(gfx_doc(elements, header));
  r.hook = hook;
  r.act = act;
  return r;
}

// A skeleton of `bones` bones at rest (identity) and the given hooks, each
// with its rest world matrix.
Skeleton skeleton(int bones, const std::vector<Hook>& hooks) {
  Skeleton s;
  s.bones.resize(size_t(bones));
  s.hooks = hooks;
  return s;
}

Hook hook(const std::string& name, int bone, const Vector& at) {
  Hook h;
  h.name = name;
  h.bone = bone;
  // The matrix relative to the bone is the identity while the rest world matrix holds the
  // position, so a test can tell from a translation which of the two was used.
  h.matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  h.world = Matrix::Translation(at);
  return h;
}

// Level and text go into one string, so a message raised at the wrong level fails the same
// comparison as a wrong text.
std::vector<std::string> texts(const std::vector<Warning>& w) {
  std::vector<std::string> out;
  for (const Warning& x : w) out.push_back(std::string(level_name(x.level)) + " " + x.text);
  return out;
}

TEST(EffectGroup, SeedsRunOnAcrossInstances) {
  std::vector<ResolvedEffect> fx = {effect({bare_emitter("a"), bare_emitter("b")}),
                                    effect({bare_emitter("c"), bare_grid("g", 2, 2), bare_emitter("d")})};
  EffectGroup g(fx, nullptr, 1234, 0);
  ASSERT_EQ(g.instances().size(), 2u);
  const EffectInstance& a = g.instances()[0];
  const EffectInstance& b = g.instances()[1];
  // The first effect's two emitters take 1234 and 1235. The second effect's emitters begin at
  // 1237, so no emitter gets 1236. The grid between c and d takes no seed, which is why these two
  // still get neighbouring values.
  EXPECT_EQ(a.sim(0).seed(), 1234u);
  EXPECT_EQ(a.sim(1).seed(), 1235u);
  EXPECT_EQ(b.sim(0).seed(), 1237u);
  EXPECT_EQ(b.sim(1).seed(), 1238u);
  EXPECT_EQ(g.emitter_count(), 4);
  EXPECT_EQ(g.grid_count(), 1);
}

TEST(EffectGroup, AlwaysOnEffectsArePrewarmedEventsAreNot) {
  std::vector<ResolvedEffect> fx = {effect({bare_emitter("a", {{"EmissionRate", "30"}, {"TTL", "10"}})}),
                                    effect({bare_emitter("b", {{"EmissionRate", "30"}})}, "", "Run")};
  EffectGroup g(fx);
  // At 30 particles a second, 24 of them are 0.8 s of emission. That is well inside the TTL of 10,
  // so none has expired yet.
  EXPECT_EQ(g.instances()[0].live_count(), 24);
  EXPECT_EQ(g.instances()[1].live_count(), 0);
  EXPECT_EQ(g.live_particle_count(), 24);  // the event is hidden
}

TEST(EffectGroup, HookBindingAndItsMessages) {
  std::vector<ResolvedEffect> fx = {
      effect({bare_emitter("a")}, "HH_Head"), effect({bare_emitter("b")}, "CC_Ground"),
      effect({bare_emitter("c")}, "HH_Head"), effect({bare_emitter("d")}, "Missing")};
  // Names must match in full: HH_Head_far begins like HH_Head but is not picked, and its bone 5
  // lies outside this skeleton of two bones. The duplicate HH_Head sits on another bone at another
  // height, so choosing the wrong one would show in both the bone and the rest position.
  Skeleton sk = skeleton(2, {hook("HH_Head", 1, {0, 0, 2}), hook("HH_Head", 0, {0, 0, 9}),
                             hook("CC_Ground", -1, {1, 0, 0}), hook("HH_Head_far", 5, {0, 0, 0})});
  EffectGroup g(fx, &sk, 1234, 0);
  // Effects 0 and 2 share HH_Head and count separately. CC_Ground has a negative bone and goes
  // into the other count, and the missing hook goes into neither.
  EXPECT_EQ(g.hooked_count(), 2);
  EXPECT_EQ(g.model_hooked_count(), 1);
  EXPECT_EQ(g.instances()[0].bone(), 1);  // the first of two hooks of that name
  std::vector<std::string> d = texts(g.diagnostics());
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0],
            "info Эффект[1]: hook 'CC_Ground' без кости (iBone<0) — стоит в пространстве модели, за "
            "анимацией не едет.");
  EXPECT_EQ(d[1], "warn Эффект[3]: hook 'Missing' не найден в скелете — рисуется в origin модели.");

  // The rest pose uses the hook's rest matrix; a pose moves bone hooks only.
  Matrix base;
  std::vector<Mat4f> pose(2, to_mat4f(Matrix::Translation({5, 0, 0})));
  Vector rest = g.instances()[0].model_matrix(base, nullptr).translation();
  // The pose puts bone 1 at (5, 0, 0) and the hook's own matrix is the identity, so the result is
  // (5, 0, 0) and not (5, 0, 2): the rest world matrix plays no part once a bone hook has a pose.
  Vector posed = g.instances()[0].model_matrix(base, &pose).translation();
  Vector model_space = g.instances()[1].model_matrix(base, &pose).translation();
  EXPECT_EQ(rest, Vector(0, 0, 2));
  EXPECT_EQ(posed, Vector(5, 0, 0));
  EXPECT_EQ(model_space, Vector(1, 0, 0));
}

TEST(EffectGroup, WithoutASkeletonEveryHookIsMissing) {
  std::vector<ResolvedEffect> fx = {effect({bare_emitter("a")}, "HH_Head")};
  EffectGroup g(fx, nullptr, 1234, 0);
  EXPECT_EQ(g.hooked_count(), 0);
  EXPECT_EQ(texts(g.diagnostics()),
            (std::vector<std::string>{
                "warn Эффект[0]: hook 'HH_Head' не найден в скелете — рисуется в origin модели."}));
  // An effect whose hook was not found is still placed, at the base matrix alone, which is the
  // identity here.
  EXPECT_EQ(g.instances()[0].model_matrix(Matrix(), nullptr).translation(), Vector(0, 0, 0));
}

TEST(EffectGroup, EffectScaleScalesPositionsAndSizes) {
  GfxElementDesc e = bare_emitter("e", {{"EmissionRate", "10"}, {"Speed", "10"}, {"TTL", "10"}});
  ResolvedEffect r = effect({e}, "", "", {{"DedaultScale", "1.5"}});
  r.scale = 2;
  std::vector<ResolvedEffect> fx = {r};
  EffectGroup g(fx, nullptr, 1234, 0);
  EffectInstance& i = g.instances()[0];
  // The header's 1.5 and the effect's own scale of 2 multiply to 3.
  EXPECT_DOUBLE_EQ(i.gscale(), 3.0);
  g.update(0.1);
  g.update(0.1);  // the particle is one unit along +Z in element space
  std::span<const ParticleGroup> groups = g.draw_groups(Matrix(), nullptr);
  ASSERT_EQ(groups.size(), 1u);
  // Positions stay in element units because the model matrix carries the factor of 3. Sizes
  // already include it, so 0.2 becomes 0.6. Scaling the positions here as well would apply the
  // factor twice.
  const ParticleBatch& b = groups[0].batches[0];
  EXPECT_FLOAT_EQ(b.positions[2], 1.0f);
  EXPECT_FLOAT_EQ(b.sizes[0], 0.2f * 3);
  EXPECT_FLOAT_EQ(b.sizes[1], 0.2f * 3);
  // Element +Z becomes the viewer's -X, three times as long.
  Matrix m = i.model_matrix(Matrix(), nullptr);
  Vector p = m * Vector(0, 0, 1);
  EXPECT_NEAR(p.length(), 3.0, 1e-12);
  EXPECT_EQ(p, Vector(-3, 0, 0));
}

TEST(EffectGroup, UpdateIsClamped) {
  std::vector<ResolvedEffect> fx = {effect({bare_decal(101, "b", 1, 1)}, "", "Run")};
  fx[0].start_ms = 0;
  EffectGroup g(fx, nullptr, 1234, 0);
  g.set_active_acts({"Run"});
  // One call moves the clock by 100 ms at most, so half a second counts as a tenth. NaN compares
  // false with every bound and, once added, would leave the clock NaN for good, so it must be
  // ignored like zero and negative steps.
  g.update(0.5);
  EXPECT_DOUBLE_EQ(g.instances()[0].clock_ms, 100.0);
  g.update(0);
  g.update(-1);
  g.update(NAN);
  EXPECT_DOUBLE_EQ(g.instances()[0].clock_ms, 100.0);
}

// Visibility over time of an event effect with a window.
std::string timeline(EffectGroup& g, int steps, double dt, const std::set<std::string>& loop_at_half = {}) {
  // Visibility is sampled after each update, so with a step of 100 ms the character at index k
  // shows the clock at (k + 1) * 100. A loop notice, when asked for, goes in before the update of
  // the middle step.
  std::string s;
  for (int k = 0; k < steps; ++k) {
    if (!loop_at_half.empty() && k == steps / 2) g.on_act_loop(loop_at_half);
    g.update(dt);
    s += g.instances()[0].visible_now() ? '#' : '.';
  }
  return s;
}

TEST(EffectGroup, EventWindowRepeatsAfterItCloses) {
  std::vector<ResolvedEffect> fx = {effect({bare_decal(101, "b", 1, 1)}, "", "Run")};
  fx[0].start_ms = 200;
  fx[0].span_ms = 300;
  EffectGroup g(fx, nullptr, 1234, 0);
  EXPECT_FALSE(g.instances()[0].visible_now());
  g.set_active_acts({"Run"});
  // Steps of 100 ms: hidden below 200, visible to 500, hidden, restarted past 1000.
  EXPECT_EQ(timeline(g, 20, 0.1), ".####.......####....");
}

TEST(EffectGroup, OnceEventPlaysOncePerActivation) {
  std::vector<ResolvedEffect> fx = {effect({bare_decal(101, "b", 1, 1)}, "", "Run")};
  fx[0].start_ms = 200;
  fx[0].span_ms = 300;
  fx[0].once = true;
  EffectGroup g(fx, nullptr, 1234, 0);
  g.set_active_acts({"Run"});
  // The twelve steps go to 1200, past the point where a repeating event would have started over,
  // and no second run appears.
  EXPECT_EQ(timeline(g, 12, 0.1), ".####.......");
  g.on_act_loop({"Run"});
  EXPECT_TRUE(g.instances()[0].played);
  EXPECT_EQ(timeline(g, 4, 0.1), "....");
  // A loop of the action does not clear the played state, but leaving the action and entering it
  // again does. The clock then starts from 0, so the window opens on the second step.
  g.set_active_acts({});
  g.set_active_acts({"Run"});
  EXPECT_EQ(timeline(g, 3, 0.1), ".##");
}

TEST(EffectGroup, UnlimitedEventRestartsOnlyOnLoops) {
  std::vector<ResolvedEffect> fx = {
      effect({bare_emitter("e", {{"EmissionRate", "10"}, {"TTL", "100"}})}, "", "Run")};
  fx[0].start_ms = 150;
  EffectGroup g(fx, nullptr, 1234, 0);
  g.set_active_acts({"Run"});
  // The start of 150 falls between two steps: the clock reads 100 and then 200, so just the first
  // step is hidden. No span is set, so the window stays open.
  EXPECT_EQ(timeline(g, 30, 0.1), "." + std::string(29, '#'));
  // The rate of 10 a second gives one particle per step, and the TTL of 100 keeps them all alive.
  // The 29 visible steps therefore give 29 particles, not 30.
  EXPECT_EQ(g.instances()[0].live_count(), 29);  // it only updates inside its window
  g.on_act_loop({"Run"});
  // The loop empties the emitter and leaves the event active. The next call to set_active_acts
  // replaces the whole set, so naming Walk ends Run.
  EXPECT_EQ(g.instances()[0].live_count(), 0);
  EXPECT_TRUE(g.instances()[0].active);
  g.set_active_acts({"Walk"});
  EXPECT_FALSE(g.instances()[0].visible_now());
}

TEST(EffectGroup, MatchActsByNameOrBaseAction) {
  std::vector<ResolvedEffect> fx = {effect({bare_emitter("a")}, "", "Run"),
                                    effect({bare_emitter("b")}, "", "Attack1"),
                                    effect({bare_emitter("c")}, "", "Run"), effect({bare_emitter("d")})};
  fx[1].base_acts = {"Swing", "Run"};
  EffectGroup g(fx, nullptr, 1234, 0);
  // The result holds the effects' own act names, not the name asked for: Attack1 is found under
  // Run through its base_acts. Two effects named Run give one entry in the set, while the summary
  // below counts both.
  EXPECT_EQ(g.match_acts("Run"), (std::set<std::string>{"Run", "Attack1"}));
  EXPECT_EQ(g.match_acts("Swing"), (std::set<std::string>{"Attack1"}));
  // An empty name matches nothing, even though the fourth effect has an empty act.
  EXPECT_TRUE(g.match_acts("").empty());
  EXPECT_EQ(g.acts_summary(), (std::vector<std::pair<std::string, int64_t>>{{"Run", 2}, {"Attack1", 1}}));
  EXPECT_EQ(g.event_count(), 3);
  EXPECT_EQ(g.effect_count(), 4);
}

TEST(EffectGroup, BatchesKeyedBySpriteAndBlend) {
  auto spark = std::make_shared<const Image>(Image{1, 1, {255, 255, 255, 255}});
  GfxElementDesc a = bare_emitter("a", {{"TexFile", "s.dds"}});
  GfxElementDesc b = bare_emitter("b", {{"TexFile", "s.dds"}});
  GfxElementDesc c = bare_emitter("c", {{"TexFile", "s.dds"}, {"DestBlend", "6"}});
  GfxElementDesc bill = bare_decal(101, "q", 1, 1);
  // The element order puts a billboard and a different blend between a and b, so the two can share
  // a batch only if batches are found by key and not by comparing with the previous element.
  ResolvedEffect r = effect({a, bill, c, b});
  r.sprites["s.dds"] = spark;
  std::vector<ResolvedEffect> fx = {r};
  EffectGroup g(fx, nullptr, 1234, 0);
  g.update(0.1);
  g.update(0.1);  // two particles per emitter
  std::span<const ParticleGroup> groups = g.draw_groups(Matrix(), nullptr);
  ASSERT_EQ(groups.size(), 1u);
  std::span<const ParticleBatch> batches = groups[0].batches;
  ASSERT_EQ(batches.size(), 3u);
  // Shared pointers compare by address, so the batch must hold this very image and not an equal
  // copy.
  EXPECT_EQ(batches[0].rgba, spark);
  EXPECT_EQ(batches[0].dest_blend, 2);
  EXPECT_EQ(batches[0].count(), 4u);  // a and b
  EXPECT_EQ(batches[1].dest_blend, 6);
  EXPECT_EQ(batches[1].count(), 2u);
  EXPECT_EQ(batches[2].rgba, nullptr);  // the billboard, untextured
  EXPECT_EQ(batches[2].count(), 1u);
  EXPECT_EQ(g.live_particle_count(), 7);
}

TEST(EffectGroup, EmitterKeypointTransformMovesTheSnapshot) {
  GfxElementDesc e = bare_emitter("e", {{"EmissionRate", "10"}, {"TTL", "10"}, {"ScaleNoOff", "1"}});
  testing::GfxKeyDesc k;
  k.position = {0, 5, 0};
  k.scale = 2;
  e.keypoints = {k};
  std::vector<ResolvedEffect> fx = {effect({e})};
  EffectGroup g(fx, nullptr, 1234, 0);
  ASSERT_TRUE(g.instances()[0].sim_transform(0));
  // The keypoint's scale of 2 reaches the simulation as a factor and doubles the particle size
  // from 0.2 to 0.4. Applied to the offset as well, it would put the particle at y = 10.
  EXPECT_DOUBLE_EQ(g.instances()[0].sim(0).gfx_scale(), 2.0);
  g.update(0.1);
  const ParticleBatch& b = g.draw_groups(Matrix(), nullptr)[0].batches[0];
  EXPECT_EQ(b.positions[1], 5.0f);  // ScaleNoOff keeps the offset unscaled
  EXPECT_FLOAT_EQ(b.sizes[0], 0.4f);
}

TEST(EffectGroup, MeshAndAxisLockedStreams) {
  // RotFromView turns an ordinary decal into an axis-locked quad. It still counts as a billboard
  // but leaves the mesh stream for the cyl stream, because its vertices depend on the camera.
  GfxElementDesc cyl = bare_decal(100, "c", 1, 2);
  set_key(cyl, "RotFromView", "1");
  std::vector<ResolvedEffect> fx = {effect({bare_grid("g", 2, 2), bare_decal(100, "d", 1, 1), cyl})};
  EffectGroup g(fx, nullptr, 1234, 0);
  EXPECT_EQ(g.billboard_count(), 2);
  std::span<const MeshGroup> mesh = g.mesh_groups(Matrix(), nullptr);
  ASSERT_EQ(mesh.size(), 1u);
  ASSERT_EQ(mesh[0].batches.size(), 1u);
  // The 2 by 2 grid is one cell of 6 vertices and the plain decal is one quad of 6, which makes
  // 12.
  EXPECT_EQ(mesh[0].batches[0].vertex_count(), 12u);  // grid then decal, one key
  std::span<const MeshGroup> cyls = g.cyl_groups(Matrix::Translation({0, 0, 3}), nullptr, {10, 0, 0});
  ASSERT_EQ(cyls.size(), 1u);
  // Axis-locked vertices are already in world space, so the group's matrix must be the identity or
  // the translation would count twice. The first two corners lie equally far below and above z =
  // 3, and their sum is 6 whatever the length of the quad.
  EXPECT_EQ(cyls[0].model, Matrix().to_gl());
  EXPECT_EQ(cyls[0].batches[0].vertex_count(), 6u);
  EXPECT_FLOAT_EQ(cyls[0].batches[0].mesh.positions[2] + cyls[0].batches[0].mesh.positions[5], 6.0f);
}

TEST(EffectGroup, DiagnosticsExplainWhatIsNotDrawn) {
  GfxElementDesc trail;
  trail.id = 110;
  GfxElementDesc sound;
  sound.id = 170;
  GfxElementDesc dummy = bare_emitter("x");
  set_key(dummy, "IsDummy", "1");
  GfxElementDesc clone = bare_emitter("clone", {{"DummyEle", "src"}});
  GfxElementDesc src = bare_decal(101, "src", 1, 1);
  GfxElementDesc lost = bare_emitter("lost", {{"DummyEle", "nobody"}});
  GfxElementDesc faint = bare_grid("f", 2, 2);
  // This colour has an alpha of 1/255, under the limit of 5/255. The grid named b has a single
  // point along one side and so has no cell to draw.
  faint.keypoints[0].color = 0x01FFFFFF;
  GfxElementDesc broken = bare_grid("b", 1, 3);
  std::vector<ResolvedEffect> fx = {effect({trail}), effect({sound, dummy}, "HH", "Run"),
                                    effect({clone, src, lost, trail, faint, broken, faint})};
  Skeleton sk = skeleton(1, {hook("HH", 0, {0, 0, 0})});
  EffectGroup g(fx, &sk, 1234, 0);
  // The emitter named clone refers to an element of its own effect and is not simulated. The name
  // nobody matches no element, so lost runs as an ordinary emitter.
  EXPECT_EQ(g.emitter_count(), 1);  // only "lost" is simulated
  EXPECT_EQ(
      texts(g.diagnostics()),
      (std::vector<std::string>{
          "warn Эффект[0]: tessaro не рисует TRAIL x1.",
          "warn Эффект[1] @HH [Run]: нет ни одного рисуемого элемента — в кадре пусто.",
          "info Эффект[2]: tessaro не рисует TRAIL x1.",
          "info Эффект[2]: элементы пропущены (alpha < 5/255 x2, битая сетка x1).",
          "info Эффект[2]: частицы рисуются как клоны dummy-элемента (DECAL_2D x1) — tessaro этот механизм "
          "не воспроизводит.",
      }));
}

TEST(EffectGroup, ParticleSlotsOfAGroupAreLimited) {
  // A rate of 10000 for 10 seconds asks for far more particles than an emitter is given. With
  // 200000 slots shared by the 100 emitters that fit, each takes 2000: 60 go to the first effect
  // and 40 to the second, although the second is an event that is not yet active.
  GfxElementDesc big = bare_emitter("big", {{"EmissionRate", "10000"}, {"TTL", "10"}});
  std::vector<GfxElementDesc> many(60, big);
  std::vector<ResolvedEffect> fx = {effect(many), effect(many, "", "Run")};
  EffectGroup g(fx, nullptr, 1234, 0);
  EXPECT_EQ(g.instances()[0].sim_count(), 60u);
  EXPECT_EQ(g.instances()[1].sim_count(), 40u);
  EXPECT_EQ(g.instances()[1].over_limit().size(), 20u);
  // Seeds are counted for the 20 dropped emitters too, so the limit does not shift the seeds of
  // whatever follows.
  EXPECT_EQ(g.instances()[1].next_seed(), g.instances()[1].seed0() + 60);
  std::vector<std::string> d = texts(g.diagnostics());
  ASSERT_EQ(d.size(), 20u);
  EXPECT_EQ(d[0],
            "warn Эффект[1] [Run]: лимит частиц — эмиттер 40 'big' пропущен, у модели уже 200000 слотов.");
  // A restart keeps the same emitters.
  g.set_active_acts({"Run"});
  EXPECT_EQ(g.instances()[1].sim_count(), 40u);
}

TEST(EffectGroup, RestartReplaysTheSameParticles) {
  std::vector<ResolvedEffect> fx = {
      effect({bare_emitter("e", {{"EmissionRate", "20"}, {"Angle", "1"}, {"Speed", "1"}})}, "", "Run")};
  EffectGroup g(fx, nullptr, 1234, 0);
  auto run = [&] {
    g.set_active_acts({"Run"});
    for (int i = 0; i < 5; ++i) g.update(0.1);
    // The positions are copied out of the batch before the event is switched off, because the
    // comparison needs them after the group has changed. Leaving and entering the action again is
    // what restarts the event.
    std::vector<float> p = g.draw_groups(Matrix(), nullptr)[0].batches[0].positions;
    g.set_active_acts({});
    return p;
  };
  std::vector<float> first = run();
  // Two empty results would also compare equal, so the first run must have produced particles.
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(run(), first);
}

}  // namespace
}  // namespace tessaro
