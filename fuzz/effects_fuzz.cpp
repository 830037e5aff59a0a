// Effect document bytes through resolution, the effect group and its
// drawers: whatever the numbers in the document, every batch vertex is
// finite, an emitter never holds more than HARD_CAP slots nor a group more
// than GROUP_PARTICLE_SLOTS, and a few updates always end.
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/ecm.h"
#include "platform/lookup.h"
#include "scene/effects.h"
#include "support/scratch.h"
#include "support/writer.h"

namespace {

using namespace tessaro;

void check_finite(const std::vector<float>& v) {
  for (float f : v)
    if (!std::isfinite(f)) __builtin_trap();
}

// A client folder of this process: <tmp>/gfx holds the document.
const std::string& client_dir() {
  static const std::string dir = testing::scratch_dir("effects_fuzz");
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string& dir = client_dir();
  testing::write_file(dir + "/gfx/fx.gfx", bytes);
  static const std::string ecm = testing::write_file(dir + "/models/m/m.ecm", "MOXTVersion: 22\r\n");

  EcmInfo info;
  GfxBlock always;
  always.fx_file = "fx.gfx";
  always.scale = "1.5";
  info.gfx = {always, always};
  ActGfx event;
  event.act = "Run";
  event.block = always;
  event.span_ms = 100;
  info.act_gfx = {event};
  std::vector<ResolvedEffect> effects = load_effects(&info, ecm, nullptr);
  if (effects.empty()) return 0;

  // Every emitter on its own, at its capacity bound.
  for (const GfxElement& el : effects[0].doc->elements) {
    if (el.kind != "emitter") continue;
    EmitterSim sim(el, 7, 2.0);
    if (sim.cap() < 1 || sim.cap() > HARD_CAP) __builtin_trap();
    for (int i = 0; i < 4; ++i) sim.update(0.1);
    if (sim.live_count() > sim.cap()) __builtin_trap();
    ParticleSnapshot s = sim.snapshot();
    check_finite(s.positions);
    check_finite(s.colors);
    check_finite(s.sizes);
    check_finite(s.rotations);
  }

  EffectGroup group(effects);
  int64_t slots = 0;
  for (const EffectInstance& inst : group.instances())
    for (size_t i = 0; i < inst.sim_count(); ++i) slots += inst.sim(i).cap();
  if (slots > GROUP_PARTICLE_SLOTS) __builtin_trap();
  (void)group.diagnostics();
  group.set_active_acts(group.match_acts("Run"));
  for (int frame = 0; frame < 4; ++frame) {
    group.update(0.1);
    for (const ParticleGroup& g : group.draw_groups(Matrix(), nullptr))
      for (const ParticleBatch& b : g.batches) {
        check_finite(b.positions);
        check_finite(b.colors);
        check_finite(b.sizes);
        check_finite(b.rots);
      }
    for (const MeshGroup& g : group.mesh_groups(Matrix(), nullptr))
      for (const MeshBatch& b : g.batches) {
        check_finite(b.mesh.positions);
        check_finite(b.mesh.uvs);
        check_finite(b.mesh.colors);
      }
    for (const MeshGroup& g : group.cyl_groups(Matrix(), nullptr, {3, 2, 1}))
      for (const MeshBatch& b : g.batches) check_finite(b.mesh.positions);
  }
  return 0;
}
