// Effect fixtures: effect elements with exactly the keys a case sets, and
// client trees holding a model configuration, its effect files and sprites.
//
// Sections: elements, documents, client trees.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/ecm.h"
#include "formats/gfx.h"
#include "support/doc_writer.h"
#include "support/scene_writer.h"

namespace tessaro::testing {

// ---- elements --------------------------------------------------------------

// Replaces the value of the key's first occurrence, or appends the key.
GfxElementDesc& set_key(GfxElementDesc& e, const std::string& key, const std::string& value);

// An emitter (id 120) with only the keys given; every other field keeps the
// reader's default. Without keypoints unless a case adds one.
GfxElementDesc bare_emitter(const std::string& name, const KeyValues& keys = {});
// A decal of the given id (100 DECAL_3D, 101 DECAL_2D, 102 DECAL_BILLBOARD)
// with Width, Height and one keypoint, no rotation controller.
GfxElementDesc bare_decal(int64_t id, const std::string& name, double width, double height,
                          const GfxKeyDesc& key = {});
// A grid decal of w x h vertices on the XY plane, spaced 1 apart, opaque
// white, with one default keypoint.
GfxElementDesc bare_grid(const std::string& name, int64_t w, int64_t h);

// ---- documents -------------------------------------------------------------

// The document of the elements, written and read back by the reader.
GfxDoc gfx_doc(const std::vector<GfxElementDesc>& elements, const KeyValues& header_extra = {});

// ---- client trees ----------------------------------------------------------

// A client folder: root/gfx (the effect root) and root/models/<name>/.
struct EffectClient {
  explicit EffectClient(const std::string& tag);
  TempTree tree;
  // Writes root/gfx/<rel> ('/' separated); returns its path.
  std::string gfx_file(const std::string& rel, const std::string& bytes) const;
  // A 4 x 4 DXT5 sprite at root/gfx/<rel>.
  std::string sprite(const std::string& rel) const;
  // The model configuration path root/models/m/m.ecm (written, minimal).
  std::string ecm_path() const;
  std::string gfx_root() const { return tree.path("gfx"); }
};

// A configuration summary with the given always-on blocks.
GfxBlock gfx_block(const std::string& fx_file, const std::string& hook = {});
ActGfx act_gfx(const std::string& act, const GfxBlock& block, double start_ms = 0, double span_ms = -1,
               bool once = false, const std::vector<std::string>& base_acts = {});

}  // namespace tessaro::testing
