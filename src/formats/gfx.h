// Effect document reader (.gfx).
//
// A .gfx is GBK text cut into lines at CR LF: a header of document settings,
// then element blocks, each opened by a line beginning "GFXELEMENTID:". The
// reader is lenient: a missing key or a value that is not a number takes the
// field's default. Its one failure is an infinite value in an integer field.
//
// Coordinates (positions, directions, grid vertices) are element space, the
// engine's raw coordinates. Colours are 32-bit ARGB held as signed integers
// (-1 is opaque white). Times are milliseconds unless a field says otherwise.
//
// Sections: tables (D3DBLEND, ELEM_TYPES, KIND_BY_ID, RENDER_KINDS,
// SILENT_KINDS), value readers, records (GfxKeyframe, GfxColorStop,
// GfxElement, GfxDoc), entry points (parse_gfx, load_gfx).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/doc_text.h"

namespace tessaro {

// ---- tables ----------------------------------------------------------------

struct CodeName {
  int64_t code;
  const char* name;
};

// The engine's blend codes (Direct3D blend factors).
extern const std::vector<CodeName> D3DBLEND;
// The engine's element type ids and names.
extern const std::vector<CodeName> ELEM_TYPES;
// Element type ids with a kind of their own; other known ids take the
// lower-case engine name.
extern const std::vector<std::pair<int64_t, const char*>> KIND_BY_ID;
// Kinds the viewer draws, in order.
extern const std::array<const char*, 3> RENDER_KINDS;
// Kinds without geometry, whose absence from the picture is no defect.
extern const std::array<const char*, 2> SILENT_KINDS;

// The ELEM_TYPES name of an id, or nullptr.
const char* elem_type_name(int64_t id);
bool is_render_kind(std::string_view kind);
bool is_silent_kind(std::string_view kind);

// ---- value readers ---------------------------------------------------------

// A decimal number, surrounding white space allowed; `def` otherwise.
double read_float(std::string_view text, double def);
// A number truncated toward zero ("2.9" -> 2, "1e3" -> 1000), saturating at
// the 64-bit range; `def` for no number or NaN. Throws FormatError for an
// infinite value.
int64_t read_int(std::string_view text, int64_t def);
// A hexadecimal integer (sign and "0x" allowed), saturating; `def` otherwise.
int64_t read_hex(std::string_view text, int64_t def);
// Comma-separated numbers: each piece through read_float with 0.0, padded
// with `def` and cut to n. Empty text gives n copies of `def`.
std::vector<double> read_vec(std::string_view text, size_t n, double def);

// (r, g, b, a) in 0..1 from the low 32 bits of an ARGB integer.
std::array<double, 4> argb_to_rgba_f(int64_t color);

// ---- records ---------------------------------------------------------------

struct GfxKeyframe {
  double time_span = -1.0;           // ms
  std::array<double, 3> position{};  // element space
  int64_t color = -1;                // ARGB
  double scale = 1.0;
  std::array<double, 4> direction{0, 0, 0, 1};  // quaternion x, y, z, w
  double rad_2d = 0.0;                          // roll about local +Z, radians
};

struct GfxColorStop {
  int64_t color = -1;      // ARGB
  double time_span = 0.0;  // ms of the transition towards this colour
};

struct GfxElement {
  std::string
      kind;  // "emitter", "billboard", "griddecal", "submodel", "sound", "light", an engine name, "other"
  int64_t elem_id = 0;
  TextLines raw;  // the block's lines, first line included

  // every kind
  std::string name;
  std::string tex_file;  // relative to the effect textures folder
  int64_t src_blend = 5;
  int64_t dest_blend = 2;
  int64_t tex_row = 1;
  int64_t tex_col = 1;
  int64_t tex_interval = 0;  // ms per atlas frame
  int64_t tile_mode = 0;
  std::array<double, 2> uv_speed{};  // texture units per second
  int64_t u_reverse = 0;
  int64_t v_reverse = 0;
  int64_t uv_exchange = 0;
  int64_t is_dummy = 0;
  std::string dummy_ele;

  // emitter
  double emission_rate = 0.0;  // particles per second
  int64_t quota = -1;          // negative: no limit
  double par_width = 0.2;
  double par_height = 0.2;
  double angle = 0.0;  // half-angle of the emission cone around local +Z, radians
  double speed = 0.0;
  double par_acc = 0.0;
  std::array<double, 3> acc_dir{0, 0, -1};
  double acc = 0.0;
  double ttl = 1.0;  // seconds
  int64_t color_min = -1;
  int64_t color_max = -1;
  double scale_min = 1.0;
  double scale_max = 1.0;
  double rot_min = 0.0;
  double rot_max = 0.0;
  std::array<double, 3> par_ini_dir{};
  std::vector<GfxColorStop> color_curve;
  bool color_curve_alpha_only = false;
  std::optional<std::array<double, 3>> scale_curve;  // from, to, duration ms
  int64_t scale_no_offset = 0;
  int64_t is_bind = 1;

  // billboard
  double width = 0.0;
  double height = 0.0;
  std::array<double, 2> org_pt{0.5, 0.5};
  int64_t no_width_scale = 0;
  int64_t no_height_scale = 0;
  double rot_vel = 0.0;  // radians per second
  double rot_acc = 0.0;  // radians per second squared

  // grid decal: grid_pos is w*h rows of (x, y, z), grid_col w*h rows of
  // (r, g, b, a) in 0..1, row-major (index = row * w + column)
  int64_t grid_w = 0;
  int64_t grid_h = 0;
  std::optional<std::vector<float>> grid_pos;
  std::optional<std::vector<float>> grid_col;
  double grid_size = 0.5;
  double z_offset = 0.0;
  int64_t aff_by_scl = 0;

  // billboard and grid decal
  int64_t match_grnd = 0;
  int64_t rot_from_view = 0;

  // sub-model
  std::string model_path;
  std::string model_act;

  std::vector<GfxKeyframe> keyframes;
};

struct GfxDoc {
  std::string path;
  int64_t version = 0;
  int64_t is_angelica3 = 0;
  double default_scale = 1.0;
  double play_speed = 1.0;
  double default_alpha = 1.0;
  int64_t face_to_viewer = 0;
  std::array<double, 3> aabb_min{};
  std::array<double, 3> aabb_max{};
  int64_t element_count = 0;
  std::vector<GfxElement> elements;
  TextLines header_raw;

  // Elements of one kind, in file order; pointers into `elements`.
  std::vector<const GfxElement*> emitters() const;
  std::vector<const GfxElement*> billboards() const;
  std::vector<const GfxElement*> griddecals() const;
  std::vector<const GfxElement*> renderable() const;
  // Per engine type name ("TRAIL", or "ID 999" for an unknown id), in order of
  // first appearance, the count of elements that are neither drawn nor silent.
  std::vector<std::pair<std::string, int64_t>> unsupported() const;
};

// ---- entry points ----------------------------------------------------------

// Most elements a document may hold: each costs a fixed record of about a
// kilobyte however short its text, so a few bytes a line cannot make a
// document of gigabytes. Far above what the engine's tools write.
constexpr size_t MAX_GFX_ELEMENTS = 16384;

// Parses the bytes of a .gfx; `path` is only stored. Throws FormatError for
// an infinite value in an integer field and for more than MAX_GFX_ELEMENTS
// elements ("GFX: слишком много элементов (%d)", with MAX_GFX_ELEMENTS + 1).
GfxDoc parse_gfx(std::string_view bytes, const std::string& path = {});
// Reads the file whole (IoError when it cannot be read) and parses it.
GfxDoc load_gfx(const std::string& path);

// The block multimap: every line with a colon adds its trimmed value to its
// trimmed key, in line order.
class GfxKV {
 public:
  explicit GfxKV(const TextLines& lines);
  bool has(std::string_view key) const;
  // Occurrence `idx` of the key, or `def` when it has fewer.
  std::string_view get(std::string_view key, std::string_view def = {}, size_t idx = 0) const;
  std::vector<std::string_view> all(std::string_view key) const;

 private:
  std::map<std::string, std::vector<std::string_view>, std::less<>> map_;
};

}  // namespace tessaro
