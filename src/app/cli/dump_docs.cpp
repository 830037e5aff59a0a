// `--dump` of the text documents: model configurations (.ecm) and effects
// (.gfx). Keys are the field names of EcmInfo, GfxBlock, ActGfx, GfxDoc,
// GfxElement, GfxKeyframe and GfxColorStop.
#include <string>
#include <vector>

#include "app/cli/dump.h"
#include "formats/ecm.h"
#include "formats/gfx.h"

namespace tessaro {

using Json = nlohmann::ordered_json;

// One to_json per record whose dump needs no options; nlohmann's conversions
// find them for the records and for arrays of them.
void to_json(Json& j, const GfxBlock& b) {
  j = Json::object();
  j["fx_file"] = b.fx_file;
  j["hook"] = b.hook;
  j["scale"] = b.scale;
  j["alpha"] = b.alpha;
  j["speed"] = b.speed;
  j["hook_offset"] = b.hook_offset;
  j["hook_yaw"] = b.hook_yaw;
  j["hook_pitch"] = b.hook_pitch;
  j["hook_rot"] = b.hook_rot;
  // A to_json has no way to receive DumpOptions, so these lines are printed whole with or without
  // --full.
  j["raw"] = b.raw.to_strings();
}

void to_json(Json& j, const ActGfx& a) {
  j = Json::object();
  j["act"] = a.act;
  j["base_acts"] = a.base_acts;
  j["start_ms"] = a.start_ms;
  j["span_ms"] = a.span_ms;
  j["once"] = a.once;
  // The nested block is converted by the GfxBlock overload above, so its keys appear here under
  // "block".
  j["block"] = a.block;
}

void to_json(Json& j, const GfxColorStop& s) { j = Json{{"color", s.color}, {"time_span", s.time_span}}; }

void to_json(Json& j, const GfxKeyframe& k) {
  j = Json::object();
  j["time_span"] = k.time_span;
  j["position"] = k.position;
  j["color"] = k.color;
  j["scale"] = k.scale;
  j["direction"] = k.direction;
  j["rad_2d"] = k.rad_2d;
}

namespace {

// Gives three distinct results: null when the array is absent, an empty list when it is present
// but holds no full row, and otherwise the rows. Ten floats at width 4 give two rows, the last two
// values being left out.
Json rows_json(const std::optional<std::vector<float>>& flat, size_t width, const DumpOptions& opts) {
  if (!flat) return nullptr;
  std::vector<std::vector<double>> rows;
  for (size_t i = 0; i + width <= flat->size(); i += width) {
    std::vector<double> row;
    // shortest returns a double, which is why the rows hold doubles although the source is float;
    // storing floats again would bring the long expansion back.
    for (size_t k = 0; k < width; ++k) row.push_back(shortest((*flat)[i + k]));
    rows.push_back(std::move(row));
  }
  // Summarised by rows and not by floats: without --full, 20 rows print as a count of 20 and the
  // first 8 rows.
  return summarised(rows, opts);
}

// The same keys are written whatever e.kind is, so a reader can rely on each being present but
// must look at "kind" to know which ones matter. Of all the fields, grid_pos, grid_col and raw are
// the ones shortened without --full.
Json element_json(const GfxElement& e, const DumpOptions& opts) {
  Json j;
  j["kind"] = e.kind;
  j["elem_id"] = e.elem_id;
  j["name"] = e.name;
  j["tex_file"] = e.tex_file;
  j["src_blend"] = e.src_blend;
  j["dest_blend"] = e.dest_blend;
  j["tex_row"] = e.tex_row;
  j["tex_col"] = e.tex_col;
  j["tex_interval"] = e.tex_interval;
  j["tile_mode"] = e.tile_mode;
  j["uv_speed"] = e.uv_speed;
  j["u_reverse"] = e.u_reverse;
  j["v_reverse"] = e.v_reverse;
  j["uv_exchange"] = e.uv_exchange;
  j["is_dummy"] = e.is_dummy;
  j["dummy_ele"] = e.dummy_ele;
  j["emission_rate"] = e.emission_rate;
  j["quota"] = e.quota;
  j["par_width"] = e.par_width;
  j["par_height"] = e.par_height;
  j["angle"] = e.angle;
  j["speed"] = e.speed;
  j["par_acc"] = e.par_acc;
  j["acc_dir"] = e.acc_dir;
  j["acc"] = e.acc;
  j["ttl"] = e.ttl;
  j["color_min"] = e.color_min;
  j["color_max"] = e.color_max;
  j["scale_min"] = e.scale_min;
  j["scale_max"] = e.scale_max;
  j["rot_min"] = e.rot_min;
  j["rot_max"] = e.rot_max;
  j["par_ini_dir"] = e.par_ini_dir;
  j["color_curve"] = Json(e.color_curve);
  j["color_curve_alpha_only"] = e.color_curve_alpha_only;
  // Null means the element has no scale curve, which differs from a curve that is present but
  // empty.
  j["scale_curve"] = e.scale_curve ? Json(*e.scale_curve) : Json(nullptr);
  j["scale_no_offset"] = e.scale_no_offset;
  j["is_bind"] = e.is_bind;
  j["width"] = e.width;
  j["height"] = e.height;
  j["org_pt"] = e.org_pt;
  j["no_width_scale"] = e.no_width_scale;
  j["no_height_scale"] = e.no_height_scale;
  j["rot_vel"] = e.rot_vel;
  j["rot_acc"] = e.rot_acc;
  j["grid_w"] = e.grid_w;
  j["grid_h"] = e.grid_h;
  // The width must match the layout of the flat array: three floats for a grid position, four for
  // a grid colour on the next line.
  j["grid_pos"] = rows_json(e.grid_pos, 3, opts);
  j["grid_col"] = rows_json(e.grid_col, 4, opts);
  j["grid_size"] = e.grid_size;
  j["z_offset"] = e.z_offset;
  j["match_grnd"] = e.match_grnd;
  j["rot_from_view"] = e.rot_from_view;
  j["aff_by_scl"] = e.aff_by_scl;
  j["model_path"] = e.model_path;
  j["model_act"] = e.model_act;
  // Printed whole even without --full, because the conversion to Json does not see opts.
  j["keyframes"] = Json(e.keyframes);
  j["raw"] = summarised(e.raw, opts);
  return j;
}

}  // namespace

// The options are not used, so the effect lists are printed in full however long they are.
Json dump_ecm(const std::string& path, const DumpOptions&) {
  // One load gives two views of the file: info supplies the interpreted fields, while doc supplies
  // the literal and the line counts near the end.
  auto [info, doc] = load_ecm(path);
  Json j;
  j["path"] = info.path;
  j["skin_model_path"] = info.skin_model_path;
  j["src_blend"] = info.src_blend;
  j["dest_blend"] = info.dest_blend;
  j["org_color"] = info.org_color;
  j["emissive_col"] = info.emissive_col;
  j["render_edge"] = info.render_edge;
  j["can_cast_shadow"] = info.can_cast_shadow;
  j["version"] = info.version;
  j["gfx"] = Json(info.gfx);
  j["act_gfx"] = Json(info.act_gfx);
  j["sfx_count"] = info.sfx_count;
  j["cog_literal"] = doc.cog_literal;
  j["smd_path"] = resolve_smd_from_ecm(info, path);  // the manifest found beside the file, or ""
  // The header and trailer are given as numbers of lines; their text is not part of this dump.
  j["header_lines"] = doc.header.size();
  j["trailer_lines"] = doc.trailer.size();
  return j;
}

// Nothing is caught here: a failed load passes its exception to the caller, as the dump functions
// are expected to do.
Json dump_gfx(const std::string& path, const DumpOptions& opts) {
  GfxDoc doc = load_gfx(path);
  Json j;
  j["path"] = doc.path;
  j["version"] = doc.version;
  j["is_angelica3"] = doc.is_angelica3;
  j["default_scale"] = doc.default_scale;
  j["play_speed"] = doc.play_speed;
  j["default_alpha"] = doc.default_alpha;
  j["face_to_viewer"] = doc.face_to_viewer;
  j["aabb_min"] = doc.aabb_min;
  j["aabb_max"] = doc.aabb_max;
  // This is the document's own field, printed as it stands; the length of the "elements" array
  // comes from doc.elements and is a separate figure.
  j["element_count"] = doc.element_count;
  Json els = Json::array();
  // element_json is called directly, not through a to_json conversion, because it needs opts to
  // decide how much of the long arrays to print.
  for (const GfxElement& e : doc.elements) els.push_back(element_json(e, opts));
  j["elements"] = els;
  // Starts as an empty object, so a document with nothing unsupported prints {} and not null.
  Json unsupported = Json::object();
  // Each name becomes a key with its count as the value, in the order unsupported() yields them.
  for (const auto& [name, count] : doc.unsupported()) unsupported[name] = count;
  j["unsupported"] = unsupported;
  j["header_raw"] = summarised(doc.header_raw, opts);
  return j;
}

}  // namespace tessaro
