/*
 * Builds effect elements from a few keys and turns them into parsed documents by writing the text
 * and reading it back, so a test works on what the reader makes of them. EffectClient owns a
 * temporary tree: its constructor writes the model configuration, and effect files and sprites are
 * added on request.
 */
#include "support/gfx_writer.h"

#include "support/texture_writer.h"
#include "support/writer.h"

namespace tessaro::testing {

// ---- elements --------------------------------------------------------------

GfxElementDesc& set_key(GfxElementDesc& e, const std::string& key, const std::string& value) {
  for (auto& kv : e.keys)
    if (kv.first == key) {
      kv.second = value;
      return e;
    }
  e.keys.emplace_back(key, value);
  return e;
}

GfxElementDesc bare_emitter(const std::string& name, const KeyValues& keys) {
  GfxElementDesc e;
  e.id = 120;
  e.name = name;
  // The default goes in first and the given keys pass through set_key, so a case's own
  // EmissionRate replaces the 10 instead of appearing as a second line.
  e.keys = {{"EmissionRate", "10"}};
  for (const auto& kv : keys) set_key(e, kv.first, kv.second);
  return e;
}

GfxElementDesc bare_decal(int64_t id, const std::string& name, double width, double height,
                          const GfxKeyDesc& key) {
  GfxElementDesc e;
  e.id = id;
  e.name = name;
  e.keys = {{"Width", f6(width)}, {"Height", f6(height)}};
  e.keypoints = {key};
  return e;
}

GfxElementDesc bare_grid(const std::string& name, int64_t w, int64_t h) {
  GfxElementDesc e;
  e.id = 210;
  e.name = name;
  GfxGridDesc g;
  g.w = w;
  g.h = h;
  // Row by row, so vertex (c, r) has index r * w + c in both lists, which must stay equally long.
  // With w = 3, index 4 is the vertex (1, 1, 0).
  for (int64_t r = 0; r < h; ++r)
    for (int64_t c = 0; c < w; ++c) {
      g.positions.push_back({float(c), float(r), 0.0f});
      g.colors.push_back("ffffffff");
    }
  e.grid = g;
  e.keypoints = {GfxKeyDesc{}};
  return e;
}

// ---- documents -------------------------------------------------------------

GfxDoc gfx_doc(const std::vector<GfxElementDesc>& elements, const KeyValues& header_extra) {
  GfxDesc d;
  // Unlike set_key, this does not stop at the first match: an extra replaces the value of each
  // header line with its key. The default header has two Vec lines, so one Vec extra changes both.
  for (const auto& kv : header_extra) {
    bool replaced = false;
    for (auto& h : d.header)
      if (h.first == kv.first) h.second = kv.second, replaced = true;
    if (!replaced) d.header.push_back(kv);
  }
  d.elements = elements;
  return parse_gfx(write_gfx(d));
}

// ---- client trees ----------------------------------------------------------

EffectClient::EffectClient(const std::string& tag) : tree(tag) {
  // Written at construction, so ecm_path() names an existing file before a case adds anything.
  tree.file("models/m/m.ecm", "MOXTVersion: 22\r\n");
}

std::string EffectClient::gfx_file(const std::string& rel, const std::string& bytes) const {
  return tree.file("gfx/" + rel, bytes);
}

std::string EffectClient::sprite(const std::string& rel) const {
  Image img = pattern_image(4, 4);
  // The 5 is given twice, to the block encoder and to the DDS writer, and must agree, or the
  // header would declare another format than the blocks have.
  return gfx_file(rel, dds_dxt_blocks(4, 4, 5, encode_dxt_blocks(img, 5)));
}

std::string EffectClient::ecm_path() const { return tree.path("models/m/m.ecm"); }

GfxBlock gfx_block(const std::string& fx_file, const std::string& hook) {
  GfxBlock b;
  b.fx_file = fx_file;
  b.hook = hook;
  return b;
}

ActGfx act_gfx(const std::string& act, const GfxBlock& block, double start_ms, double span_ms, bool once,
               const std::vector<std::string>& base_acts) {
  ActGfx a;
  a.act = act;
  a.block = block;
  a.start_ms = start_ms;
  a.span_ms = span_ms;
  a.once = once;
  a.base_acts = base_acts;
  return a;
}

}  // namespace tessaro::testing
