/*
 * Turns the GBK text of an effect document into header values and typed elements. parse_gfx
 * decodes the text, splits it at CR LF and hands each element's lines to parse_element, which
 * indexes them in a GfxKV, settles the kind through classify and reads the fields that kind uses.
 * Keyframes, colour curves, rotation and grids depend on line order, so their readers walk the
 * lines again instead of asking the index. Missing or unreadable values fall back to defaults,
 * while an infinite integer or too many elements throws FormatError. GfxKV's values are views, so
 * the lines it was built from must stay in place while it is used.
 */
#include "formats/gfx.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <tuple>
#include <unordered_map>

#include "formats/doc_text.h"
#include "formats/error.h"
#include "formats/pw_str.h"
#include "platform/fs.h"

namespace tessaro {

// ---- tables ----------------------------------------------------------------

const std::vector<CodeName> D3DBLEND = {
    {1, "ZERO"},      {2, "ONE"},           {3, "SRCCOLOR"},     {4, "INVSRCCOLOR"},
    {5, "SRCALPHA"},  {6, "INVSRCALPHA"},   {7, "DESTALPHA"},    {8, "INVDESTALPHA"},
    {9, "DESTCOLOR"}, {10, "INVDESTCOLOR"}, {11, "SRCALPHASAT"},
};

// These names have two uses: unsupported() reports them as written, and classify lowercases them
// into the kind of an id that KIND_BY_ID lacks. Id 140 thus has the kind "ring", and renaming an
// entry changes both.
const std::vector<CodeName> ELEM_TYPES = {
    {100, "DECAL_3D"},
    {101, "DECAL_2D"},
    {102, "DECAL_BILLBOARD"},
    {110, "TRAIL"},
    {120, "PARTICLE_POINT"},
    {121, "PARTICLE_BOX"},
    {122, "PARTICLE_MULTIPLANE"},
    {123, "PARTICLE_ELLIPSOID"},
    {124, "PARTICLE_CYLINDER"},
    {125, "PARTICLE_CURVE"},
    {130, "LIGHT"},
    {140, "RING"},
    {150, "LIGHTNING"},
    {151, "LTNBOLT"},
    {152, "LIGHTNINGEX"},
    {160, "MODEL"},
    {170, "SOUND"},
    {180, "LTNTRAIL"},
    {190, "PARABOLOID"},
    {200, "GFX_CONTAINER"},
    {210, "GRID_DECAL_3D"},
    {211, "GRID_DECAL_2D"},
    {220, "PHYS_EMITTER"},
    {221, "PHYS_POINTEMITTER"},
    {230, "ECMODEL"},
    {240, "RIBBON"},
};

// classify asks this table before ELEM_TYPES, so several ids share one kind here. The strings must
// match those parse_element branches on and those in RENDER_KINDS and SILENT_KINDS, as kinds are
// compared as text.
const std::vector<std::pair<int64_t, const char*>> KIND_BY_ID = {
    {100, "billboard"}, {101, "billboard"}, {102, "billboard"}, {120, "emitter"}, {121, "emitter"},
    {122, "emitter"},   {123, "emitter"},   {124, "emitter"},   {125, "emitter"}, {210, "griddecal"},
    {211, "griddecal"}, {160, "submodel"},  {170, "sound"},     {130, "light"},
};

const std::array<const char*, 3> RENDER_KINDS = {"emitter", "billboard", "griddecal"};
// renderable() leaves these kinds out, and unsupported() does not report them either.
const std::array<const char*, 2> SILENT_KINDS = {"sound", "light"};

const char* elem_type_name(int64_t id) {
  for (const CodeName& t : ELEM_TYPES)
    if (t.code == id) return t.name;
  return nullptr;
}

bool is_render_kind(std::string_view kind) {
  return std::find(RENDER_KINDS.begin(), RENDER_KINDS.end(), kind) != RENDER_KINDS.end();
}

bool is_silent_kind(std::string_view kind) {
  return std::find(SILENT_KINDS.begin(), SILENT_KINDS.end(), kind) != SILENT_KINDS.end();
}

// ---- value readers ---------------------------------------------------------

double read_float(std::string_view text, double def) { return parse_decimal(text).value_or(def); }

// Goes through a double, so "5.9" gives 5 and "1e3" gives 1000, while whole numbers beyond 2^53
// may be rounded. NaN falls back to def like unreadable text.
int64_t read_int(std::string_view text, int64_t def) {
  std::optional<double> v = parse_decimal(text);
  if (!v || std::isnan(*v)) return def;
  // Reached for a written "inf" and also for digits too large for a double, such as "1e400". The
  // exception leaves parse_gfx, so one such value rejects the document.
  if (std::isinf(*v)) throw FormatError("cannot convert float infinity to integer");
  return saturate_to_i64(*v);
}

int64_t read_hex(std::string_view text, int64_t def) { return parse_integer(text, 16).value_or(def); }

// An unreadable or empty piece becomes 0.0, whereas def fills the places the text does not reach.
// With n = 4 and def = 9, "1,x,3" gives 1, 0, 3, 9. Empty text gives def throughout, and pieces
// past n are ignored.
std::vector<double> read_vec(std::string_view text, size_t n, double def) {
  std::vector<double> out;
  if (!text.empty()) {
    size_t start = 0;
    while (out.size() < n) {
      size_t comma = text.find(',', start);
      std::string_view piece =
          text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
      out.push_back(read_float(trim_utf8(piece), 0.0));
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
  }
  out.resize(n, def);
  return out;
}

std::array<double, 4> argb_to_rgba_f(int64_t color) {
  // Keeps the low 32 bits, so the signed -1 used as a default colour reads as 0xFFFFFFFF, opaque
  // white. Alpha sits in the top byte but goes last in the result: 0x80FF0000 gives red 1, green
  // 0, blue 0 and alpha 128 / 255, about 0.502.
  uint32_t c = uint32_t(uint64_t(color) & 0xFFFFFFFFu);
  return {double((c >> 16) & 0xFF) / 255.0, double((c >> 8) & 0xFF) / 255.0, double(c & 0xFF) / 255.0,
          double((c >> 24) & 0xFF) / 255.0};
}

// ---- block multimap --------------------------------------------------------

namespace {

LineKV split_utf8(std::string_view line) { return split_line(line, TextEncoding::utf8); }

template <size_t N>
std::array<double, N> to_array(const std::vector<double>& v) {
  std::array<double, N> a{};
  for (size_t i = 0; i < N && i < v.size(); ++i) a[i] = v[i];
  return a;
}

}  // namespace

// Keys are copied but values are views into lines. Values of a repeated key are kept in line
// order, which get() relies on when it picks one by idx.
GfxKV::GfxKV(const TextLines& lines) {
  for (std::string_view line : lines) {
    LineKV kv = split_utf8(line);
    if (!kv.has_colon) continue;
    auto it = map_.find(kv.key);
    if (it == map_.end()) it = map_.emplace(std::string(kv.key), std::vector<std::string_view>()).first;
    it->second.push_back(kv.value);
  }
}

bool GfxKV::has(std::string_view key) const { return map_.find(key) != map_.end(); }

// def covers a missing key and an idx past the last occurrence. A key present with no value
// returns empty text instead, which the numeric readers then turn into their own default.
std::string_view GfxKV::get(std::string_view key, std::string_view def, size_t idx) const {
  auto it = map_.find(key);
  if (it == map_.end() || idx >= it->second.size()) return def;
  return it->second[idx];
}

std::vector<std::string_view> GfxKV::all(std::string_view key) const {
  auto it = map_.find(key);
  return it == map_.end() ? std::vector<std::string_view>() : it->second;
}

// ---- element readers -------------------------------------------------------

namespace {

// The id decides whenever a table knows it; the keys are consulted for unknown ids alone. Id 110
// is "trail" whatever it contains, while an unlisted id with a ModelPath and no EmissionRate
// becomes "submodel".
std::string classify(int64_t id, const GfxKV& kv) {
  for (const auto& k : KIND_BY_ID)
    if (k.first == id) return k.second;
  if (const char* name = elem_type_name(id)) {
    std::string lower(name);
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    return lower;
  }
  if (kv.has("EmissionRate")) return "emitter";
  if (kv.has("ModelPath")) return "submodel";
  if (kv.has("Width") && kv.has("Height") && kv.has("KEYPOINTCOUNT")) return "billboard";
  return "other";
}

// Reads as a small state machine: nothing counts before KEYPOINTCOUNT, each InterpolateMode opens
// a keyframe, and the keys after it fill that keyframe until its controllers begin. Fewer
// keyframes than announced are returned as they are.
std::vector<GfxKeyframe> parse_keyframes(const TextLines& lines) {
  std::vector<GfxKeyframe> out;
  int64_t wanted = -1;  // -1: KEYPOINTCOUNT not met yet
  std::optional<GfxKeyframe> current;
  bool in_ctrl = false;
  for (std::string_view line : lines) {
    LineKV kv = split_utf8(line);
    if (!kv.has_colon) continue;
    if (wanted < 0) {
      if (kv.key != "KEYPOINTCOUNT") continue;
      wanted = read_int(kv.value, 0);
      if (wanted <= 0) return out;
      continue;
    }
    if (kv.key == "InterpolateMode") {
      // The next InterpolateMode is what completes a keyframe. Stopping once the announced number
      // is reached keeps later lines of the element from being read as more of them.
      if (current) {
        out.push_back(*current);
        if (int64_t(out.size()) >= wanted) return out;
      }
      current = GfxKeyframe();
      in_ctrl = false;
      continue;
    }
    if (!current) continue;
    // Controllers have Color and TimeSpan lines of their own, as parse_color_curve shows. Without
    // this flag they would overwrite the keyframe's values; it holds until the next
    // InterpolateMode.
    if (kv.key == "CtrlMethodCount") in_ctrl = true;
    if (in_ctrl) continue;
    GfxKeyframe& k = *current;
    if (kv.key == "TimeSpan") {
      k.time_span = read_float(kv.value, -1.0);
    } else if (kv.key == "Position") {
      k.position = to_array<3>(read_vec(kv.value, 3, 0.0));
    } else if (kv.key == "Color") {
      k.color = read_int(kv.value, -1);
    } else if (kv.key == "Scale") {
      k.scale = read_float(kv.value, 1.0);
    } else if (kv.key == "Direction") {
      k.direction = to_array<4>(read_vec(kv.value, 4, 0.0));
    } else if (kv.key == "Rad_2D") {
      k.rad_2d = read_float(kv.value, 0.0);
    }
  }
  // The last keyframe has no InterpolateMode after it to store it.
  if (current) out.push_back(*current);
  if (wanted >= 0 && int64_t(out.size()) > wanted) out.resize(size_t(wanted));
  return out;
}

// Gathers the transitions of each controller whose CtrlType is the text "108"; if there are
// several, their entries follow one another in the same curve.
void parse_color_curve(const TextLines& lines, GfxElement& e) {
  const size_t n = lines.size();
  size_t i = 0;
  while (i < n) {
    LineKV kv = split_utf8(lines[i]);
    if (!(kv.key == "CtrlType" && kv.value == "108")) {
      ++i;
      continue;
    }
    bool has_pending = false;  // a colour waits for the time span of its transition
    int64_t pending = -1;
    size_t j = i + 1;
    for (; j < n; ++j) {
      LineKV c = split_utf8(lines[j]);
      if (!c.has_colon) continue;
      if (c.key == "CtrlType") break;
      if (c.key == "Color") {
        // A colour followed directly by another gets a span of 0. Color 1, Color 2, TimeSpan 500
        // gives {1, 0} and {2, 500}. A TimeSpan with no colour waiting is ignored.
        if (has_pending) e.color_curve.push_back({pending, 0.0});
        pending = read_int(c.value, -1);
        has_pending = true;
      } else if (c.key == "TimeSpan") {
        double ts = read_float(c.value, 0.0);
        if (has_pending) {
          e.color_curve.push_back({pending, ts});
          has_pending = false;
        }
      } else if (c.key == "AlphaOnly") {
        e.color_curve_alpha_only = read_int(c.value, 0) != 0;
      }
    }
    if (has_pending) e.color_curve.push_back({pending, 0.0});
    // j stands on the CtrlType that ended the inner loop, or at n. Going on from j, not j + 1,
    // lets that line be tested as the start of another curve.
    i = j;
  }
}

// Reads the first controller of type "101" and no later one. If there is none, i ends at
// lines.size(), the second loop does not run and both results stay 0.
std::pair<double, double> parse_rot_ctrl(const TextLines& lines) {
  double vel = 0.0, acc = 0.0;
  size_t i = 0;
  for (; i < lines.size(); ++i) {
    LineKV kv = split_utf8(lines[i]);
    if (kv.key == "CtrlType" && kv.value == "101") break;
  }
  for (size_t j = i + 1; j < lines.size(); ++j) {
    LineKV kv = split_utf8(lines[j]);
    if (!kv.has_colon) continue;
    if (kv.key == "CtrlType" || kv.key == "GFXELEMENTID") break;
    if (kv.key == "Vel") vel = read_float(kv.value, 0.0);
    if (kv.key == "Acc") acc = read_float(kv.value, 0.0);
  }
  return {vel, acc};
}

void parse_grid(const TextLines& lines, GfxElement& e) {
  int64_t w = 0, h = 0;
  for (std::string_view line : lines) {
    if (line.starts_with("wNumber:")) {
      w = read_int(line.substr(8), 0);
    } else if (line.starts_with("hNumber:")) {
      h = read_int(line.substr(8), 0);
      // Ends the search at hNumber, so wNumber has to come before it; otherwise w stays 0 and
      // there is no grid.
      break;
    }
  }
  if (w <= 0 || h <= 0) return;  // w * h <= 0: no grid at all
  // Vertices come one per line, so no more than the block's lines can fill
  // the grid; a larger w * h simply never completes.
  const uint64_t want = (uint64_t(w) > lines.size() || uint64_t(h) > lines.size())
                            ? uint64_t(lines.size()) + 1
                            : uint64_t(w) * uint64_t(h);
  // Stored before any vertex is read, so an element can have its grid size set while grid_pos and
  // grid_col are empty. Code that walks the vertices has to check the arrays themselves.
  e.grid_w = w;
  e.grid_h = h;
  size_t i = 0;
  while (i < lines.size() && !trim_utf8(lines[i]).starts_with("hNumber:")) ++i;
  std::vector<float> pos, col;
  std::optional<std::array<float, 3>> pending;
  uint64_t appended = 0;
  for (++i; i < lines.size(); ++i) {
    std::string_view t = trim_utf8(lines[i]);
    size_t colon = t.find(':');
    if (t.starts_with("dwColor:")) {
      // A vertex is stored when its colour arrives, three floats to pos and four to col in one
      // step, which keeps the arrays parallel. A colour without a position before it is dropped.
      if (!pending) continue;
      pos.insert(pos.end(), pending->begin(), pending->end());
      // substr(8) skips "dwColor:". An unreadable colour becomes opaque white, so the vertex still
      // counts.
      std::array<double, 4> c = argb_to_rgba_f(read_hex(t.substr(8), 0xFFFFFFFF));
      for (double v : c) col.push_back(float(v));
      pending.reset();
      ++appended;
    } else if (colon != std::string_view::npos) {
      // Once the grid is full, the first line that is not a dwColor ends the scan, here or at the
      // test below, and a further dwColor finds nothing pending. So appended cannot pass want.
      if (appended == want) break;
    } else {
      std::vector<std::string_view> pieces = split_space(t);
      // Three numbers replace a position still waiting for its colour, and three pieces that are
      // not all numbers discard it. Lines with another number of pieces change nothing.
      if (pieces.size() == 3) {
        std::array<float, 3> v{};
        bool ok = true;
        for (size_t k = 0; k < 3 && ok; ++k) {
          std::optional<double> d = parse_decimal(pieces[k]);
          ok = d.has_value();
          if (ok) v[k] = float(*d);
        }
        if (ok) {
          pending = v;
        } else {
          pending.reset();
        }
      }
      if (appended == want) break;
    }
  }
  // An incomplete grid leaves both arrays empty. A 2 by 3 grid needs 6 vertices, giving 18 floats
  // in grid_pos and 24 in grid_col; with 5 neither is filled.
  if (appended != want) return;
  e.grid_pos = std::move(pos);
  e.grid_col = std::move(col);
}

GfxElement parse_element(TextLines lines) {
  GfxElement e;
  // Has to come before kv is built, because kv's values are views into e.raw. The text fields
  // below are therefore copied into strings.
  e.raw = std::move(lines);
  const TextLines& L = e.raw;
  GfxKV kv(L);
  e.elem_id = read_int(kv.get("GFXELEMENTID"), 0);
  // Settled before the branches below, which read the fields of that kind; fields of the other
  // kinds keep the values GfxElement gives them.
  e.kind = classify(e.elem_id, kv);

  e.name = std::string(kv.get("Name"));
  e.tex_file = std::string(kv.get("TexFile"));
  // The defaults are codes of D3DBLEND: 5 is SRCALPHA and 2 is ONE.
  e.src_blend = read_int(kv.get("SrcBlend"), 5);
  e.dest_blend = read_int(kv.get("DestBlend"), 2);
  // Zero and negative counts become 1, so the texture has at least one row and one column.
  e.tex_row = std::max<int64_t>(1, read_int(kv.get("TexRow"), 1));
  e.tex_col = std::max<int64_t>(1, read_int(kv.get("TexCol"), 1));
  e.tex_interval = read_int(kv.get("TexInterval"), 0);
  e.tile_mode = read_int(kv.get("TileMode"), 0);
  // The two components stand on separate TexSpeed lines, u first and then v, not as a comma pair.
  // OrgPt and NoScale below are read the same way.
  e.uv_speed = {read_float(kv.get("TexSpeed", {}, 0), 0.0), read_float(kv.get("TexSpeed", {}, 1), 0.0)};
  e.u_reverse = read_int(kv.get("UReverse"), 0);
  e.v_reverse = read_int(kv.get("VReverse"), 0);
  e.uv_exchange = read_int(kv.get("UVExchg"), 0);
  e.is_dummy = read_int(kv.get("IsDummy"), 0);
  e.dummy_ele = std::string(kv.get("DummyEle"));

  if (e.kind == "emitter") {
    e.emission_rate = read_float(kv.get("EmissionRate"), 0.0);
    e.quota = read_int(kv.get("Quota"), -1);
    e.par_width = read_float(kv.get("ParticleWidth"), 0.2);
    e.par_height = read_float(kv.get("ParticleHeight"), 0.2);
    e.angle = read_float(kv.get("Angle"), 0.0);
    e.speed = read_float(kv.get("Speed"), 0.0);
    e.par_acc = read_float(kv.get("ParAcc"), 0.0);
    std::string_view acc_dir = kv.get("AccDir");
    // Without a value, acc_dir is left as GfxElement sets it instead of being overwritten with
    // zeros.
    if (!acc_dir.empty()) e.acc_dir = to_array<3>(read_vec(acc_dir, 3, 0.0));
    e.acc = read_float(kv.get("Acc"), 0.0);
    e.ttl = read_float(kv.get("TTL"), 1.0);
    e.color_min = read_int(kv.get("ColorMin"), -1);
    e.color_max = read_int(kv.get("ColorMax"), -1);
    e.scale_min = read_float(kv.get("ScaleMin"), 1.0);
    e.scale_max = read_float(kv.get("ScaleMax"), 1.0);
    e.rot_min = read_float(kv.get("RotMin"), 0.0);
    e.rot_max = read_float(kv.get("RotMax"), 0.0);
    e.par_ini_dir = to_array<3>(read_vec(kv.get("ParIniDir"), 3, 0.0));
    e.scale_no_offset = read_int(kv.get("ScaleNoOff"), 0);
    e.is_bind = read_int(kv.get("IsBind"), 1);
    parse_color_curve(L, e);
    // The has() test tells an absent key, which leaves scale_curve untouched, from a present one
    // with no value, which sets three zeros. The key is matched in exactly this spelling.
    if (kv.has("ScaleChage")) e.scale_curve = to_array<3>(read_vec(kv.get("ScaleChage"), 3, 0.0));
    e.keyframes = parse_keyframes(L);
  } else if (e.kind == "billboard") {
    e.width = read_float(kv.get("Width"), 0.0);
    e.height = read_float(kv.get("Height"), 0.0);
    e.org_pt = {read_float(kv.get("OrgPt", {}, 0), 0.5), read_float(kv.get("OrgPt", {}, 1), 0.5)};
    e.no_width_scale = read_int(kv.get("NoScale", {}, 0), 0);
    e.no_height_scale = read_int(kv.get("NoScale", {}, 1), 0);
    std::tie(e.rot_vel, e.rot_acc) = parse_rot_ctrl(L);
    e.match_grnd = read_int(kv.get("MatchGrnd"), 0);
    e.rot_from_view = read_int(kv.get("RotFromView"), 0);
    e.keyframes = parse_keyframes(L);
  } else if (e.kind == "griddecal") {
    parse_grid(L, e);
    e.grid_size = read_float(kv.get("fGridSize"), 0.5);
    e.z_offset = read_float(kv.get("fZOffset"), 0.0);
    e.match_grnd = read_int(kv.get("MatchGrnd"), 0);
    e.rot_from_view = read_int(kv.get("RotFromView"), 0);
    e.aff_by_scl = read_int(kv.get("AffByScl"), 0);
    e.keyframes = parse_keyframes(L);
  } else if (e.kind == "submodel") {
    e.model_path = std::string(kv.get("ModelPath"));
    e.model_act = std::string(kv.get("ModelActName"));
    e.keyframes = parse_keyframes(L);
  } else {
    e.keyframes = parse_keyframes(L);
  }
  return e;
}

// The pointers refer to entries of els itself, so they hold until that vector is changed or
// destroyed.
std::vector<const GfxElement*> of_kind(const std::vector<GfxElement>& els, std::string_view kind) {
  std::vector<const GfxElement*> out;
  for (const GfxElement& e : els)
    if (e.kind == kind) out.push_back(&e);
  return out;
}

}  // namespace

// ---- document --------------------------------------------------------------

std::vector<const GfxElement*> GfxDoc::emitters() const { return of_kind(elements, "emitter"); }
std::vector<const GfxElement*> GfxDoc::billboards() const { return of_kind(elements, "billboard"); }
std::vector<const GfxElement*> GfxDoc::griddecals() const { return of_kind(elements, "griddecal"); }

std::vector<const GfxElement*> GfxDoc::renderable() const {
  std::vector<const GfxElement*> out;
  for (const GfxElement& e : elements)
    if (is_render_kind(e.kind)) out.push_back(&e);
  return out;
}

// Counts elements by type name, in the order the names first appear; index finds a name's entry in
// out without a search. Ids 110, 140, 110 give {"TRAIL", 2} and {"RING", 1}. An unlisted id that
// classify recognised by its keys as a render kind is not reported.
std::vector<std::pair<std::string, int64_t>> GfxDoc::unsupported() const {
  std::vector<std::pair<std::string, int64_t>> out;
  std::unordered_map<std::string, size_t> index;  // name -> position in out
  for (const GfxElement& e : elements) {
    if (is_render_kind(e.kind) || is_silent_kind(e.kind)) continue;
    std::string name;
    if (const char* n = elem_type_name(e.elem_id)) {
      name = n;
    } else {
      name = "ID " + std::to_string(e.elem_id);
    }
    auto [it, fresh] = index.emplace(name, out.size());
    if (fresh) {
      out.emplace_back(name, 1);
    } else {
      ++out[it->second].second;
    }
  }
  return out;
}

GfxDoc parse_gfx(std::string_view bytes, const std::string& path) {
  // Line views point into this string, which lives until the function returns; TextLines copies
  // them. A lone LF does not end a line here and stays inside it.
  const std::string text = gbk_to_utf8(bytes);
  // One pass over the lines (split at CR LF): the header until the first
  // element, then each element from its GFXELEMENTID line to the next, read
  // as soon as it ends. No line is held on its own; a block's lines go
  // straight into its record.
  GfxDoc doc;
  doc.path = path;
  TextLines block;
  bool in_block = false;
  size_t start = 0;
  while (true) {
    const size_t crlf = text.find("\r\n", start);
    const std::string_view line =
        std::string_view(text).substr(start, crlf == std::string::npos ? std::string::npos : crlf - start);
    if (line.starts_with("GFXELEMENTID:")) {
      // in_block adds the element still being collected, which is not yet in elements. The throw
      // therefore comes at GFXELEMENTID line number MAX_GFX_ELEMENTS + 1, before that element
      // takes any room.
      if (doc.elements.size() + in_block >= MAX_GFX_ELEMENTS)
        throw FormatError("GFX: слишком много элементов (" + std::to_string(MAX_GFX_ELEMENTS + 1) + ")");
      if (in_block) doc.elements.push_back(parse_element(std::move(block)));
      // block was just moved from and its contents are unspecified, so it is replaced before the
      // new element's first line goes in.
      block = TextLines();
      in_block = true;
    }
    (in_block ? block : doc.header_raw).push_back(line);
    // Tested after the line is stored, so text after the last CR LF, even when empty, is kept as a
    // line of its own.
    if (crlf == std::string::npos) break;
    start = crlf + 2;
  }
  // The last element has no GFXELEMENTID after it to close it.
  if (in_block) doc.elements.push_back(parse_element(std::move(block)));

  GfxKV kv(doc.header_raw);
  doc.version = read_int(kv.get("MOXTVersion"), 0);
  doc.is_angelica3 = read_int(kv.get("IsAngelica3"), 0);
  doc.default_scale = read_float(kv.get("DedaultScale"), 1.0);
  doc.play_speed = read_float(kv.get("PlaySpeed"), 1.0);
  doc.default_alpha = read_float(kv.get("DefaultAlpha"), 1.0);
  doc.face_to_viewer = read_int(kv.get("FaceToViewer"), 0);
  // The header has two Vec lines: the first holds the minimum corner and the second the maximum.
  doc.aabb_min = to_array<3>(read_vec(kv.get("Vec", {}, 0), 3, 0.0));
  doc.aabb_max = to_array<3>(read_vec(kv.get("Vec", {}, 1), 3, 0.0));
  // The count as stated, which may differ from elements.size(); the number actually read stands in
  // when the key is missing or unreadable.
  doc.element_count = read_int(kv.get("GFXELEMENTCOUNT"), int64_t(doc.elements.size()));
  doc.elements.shrink_to_fit();
  return doc;
}

GfxDoc load_gfx(const std::string& path) { return parse_gfx(read_file(path, MAX_TEXT_FILE_BYTES), path); }

}  // namespace tessaro
