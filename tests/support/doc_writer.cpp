/*
 * Produces the text documents that describe effects: ECM files, which attach effects to a model,
 * and GFX files, which define the effect elements. Each document is first built as a list of UTF-8
 * "Key: value" lines, with nested parts appended in file order, and only at the end does crlf_doc
 * convert it to GBK with Windows line ends. Counts are taken from the lists unless the description
 * carries its own text for them, which lets a test write a wrong count. The demo functions at the
 * end fill these descriptions and save a matching pair of files.
 */
#include "support/doc_writer.h"

#include <cstdio>

#include "formats/ecm.h"
#include "formats/pw_str.h"
#include "support/writer.h"

namespace tessaro::testing {

// ---- lines -----------------------------------------------------------------

std::string crlf_doc(const std::vector<std::string>& lines, bool final_eol) {
  // An empty list gives an empty document even with final_eol set, since line ends are added only
  // inside the loop.
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    out += utf8_to_gbk(lines[i]);
    if (i + 1 < lines.size() || final_eol) out += "\r\n";
  }
  return out;
}

// Fixed notation with six decimals, the form of the float values in these documents: 0.5 becomes
// "0.500000".
std::string f6(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6f", v);
  return buf;
}

// ---- ECM -------------------------------------------------------------------

std::vector<std::string> ecm_block_lines(const EcmBlockDesc& b) {
  // The parser's own default table serves as the template, so a block has the table's keys in the
  // table's order and a test names only the values it changes.
  std::vector<std::string> out;
  // The first match wins when a key is given twice. The pointer refers into b.values, so nothing
  // is copied and it stays valid for the whole call.
  auto override_of = [&](const std::string& key) -> const std::string* {
    for (const auto& kv : b.values)
      if (kv.first == key) return &kv.second;
    return nullptr;
  };
  for (const auto& [key, def] : ECM_Doc::DEFAULT) {
    if (key == "GfxParamCount") {
      // Keys the template lacks are put just before the parameter count, in the order given and
      // with repeats kept.
      for (const auto& kv : b.values) {
        bool in_template = false;
        for (const auto& t : ECM_Doc::DEFAULT) in_template = in_template || t.first == kv.first;
        if (!in_template) out.push_back(kv.first + ": " + kv.second);
      }
      // The count comes from param_count or the real size. A "GfxParamCount" entry in b.values has
      // no effect, because it is a template key and this branch never looks it up.
      out.push_back("GfxParamCount: " + (b.param_count ? *b.param_count : std::to_string(b.params.size())));
      continue;
    }
    const std::string* v = override_of(key);
    out.push_back(key + ": " + (v ? *v : def));
  }
  // Parameter lines are copied as they are, after the whole template, so each must already be a
  // complete line.
  out.insert(out.end(), b.params.begin(), b.params.end());
  return out;
}

// Apart from the sound path the values are fixed. These lines are used inside an action's event
// list, where ecm_lines counts them as one event.
std::vector<std::string> ecm_sound_event_lines(const std::string& sound_file) {
  return {"EventType: 101", "StartTime: 0",      "TimeSpan: -1",
          "Once: 0",        "FxFileNum: 1",      "FxFilePath: " + sound_file,
          "Volume: 100",    "MinDist: 1.000000", "MaxDist: 30.000000"};
}

std::vector<std::string> ecm_lines(const EcmDesc& d) {
  std::vector<std::string> out;
  // The version has to be the first line, so it is picked out of the header wherever it stands
  // there, with 22 as the default. The explicit std::string in the fallback gives both returns of
  // the lambda the same type, which its deduced return type requires.
  out.push_back("MOXTVersion: " + [&] {
    for (const auto& kv : d.header)
      if (kv.first == "MOXTVersion") return kv.second;
    return std::string("22");
  }());
  out.push_back("SkinModelPath: " + d.skin_model_path);
  // The rest of the header keeps its order; the version is skipped here because it would otherwise
  // appear twice.
  for (const auto& kv : d.header)
    if (kv.first != "MOXTVersion") out.push_back(kv.first + ": " + kv.second);
  // The replacement is text, not a number, so even a count that does not parse can be written.
  out.push_back("CoGfxNum: " + (d.co_gfx_num ? *d.co_gfx_num : std::to_string(d.blocks.size())));
  for (const EcmBlockDesc& b : d.blocks) {
    std::vector<std::string> lines = ecm_block_lines(b);
    out.insert(out.end(), lines.begin(), lines.end());
  }
  out.push_back("CombineActCount: " + std::to_string(d.actions.size()));
  for (const EcmActionDesc& a : d.actions) {
    out.push_back("CombineActName: " + a.name);
    out.push_back("LoopCount: 1");
    out.push_back("BaseActCount: " + std::to_string(a.base_acts.size()));
    for (const std::string& base : a.base_acts) {
      out.push_back("BaseActName: " + base);
      out.push_back("LoopCount: 1");
    }
    // One number covers both kinds of event: two effects and one sound give 3. The effects are
    // written first, then the sounds, whatever order a test added them in.
    out.push_back("EventCount: " + std::to_string(a.effects.size() + a.sounds.size()));
    for (const EcmBlockDesc& e : a.effects) {
      std::vector<std::string> lines = ecm_block_lines(e);
      out.insert(out.end(), lines.begin(), lines.end());
    }
    for (const std::string& s : a.sounds) {
      std::vector<std::string> lines = ecm_sound_event_lines(s);
      out.insert(out.end(), lines.begin(), lines.end());
    }
  }
  out.push_back("ScriptCount: 0");
  return out;
}

std::string write_ecm(const EcmDesc& d) { return crlf_doc(ecm_lines(d), d.final_eol); }

// ---- GFX -------------------------------------------------------------------

namespace {

// Joins the numbers with a comma and a space, so three values read "0.000000, 0.100000, 0.000000".
// The caller must pass an n no larger than the array behind v.
std::string vec_text(const double* v, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += (i ? ", " : "") + f6(v[i]);
  return s;
}

}  // namespace

// Writes one element in the order identity, type-specific keys, optional grid, key points. The
// keys are a sequence of pairs and not a map because some of them repeat, and their order is kept.
std::vector<std::string> gfx_element_lines(const GfxElementDesc& e) {
  std::vector<std::string> out;
  out.push_back("GFXELEMENTID: " + std::to_string(e.id));
  out.push_back("Name: " + e.name);
  for (const auto& kv : e.keys) out.push_back(kv.first + ": " + kv.second);
  if (e.grid) {
    const GfxGridDesc& g = *e.grid;
    out.push_back("wNumber: " + std::to_string(g.w));
    out.push_back("hNumber: " + std::to_string(g.h));
    // The rows are driven by the positions, not by w times h, so a grid whose stated size
    // disagrees with its points can be written.
    for (size_t i = 0; i < g.positions.size(); ++i) {
      const auto& p = g.positions[i];
      // Grid points are bare numbers separated by spaces, without a key, unlike the
      // comma-separated vectors elsewhere. A point beyond the end of the color list gets
      // "ffffffff".
      out.push_back(f6(p[0]) + " " + f6(p[1]) + " " + f6(p[2]));
      out.push_back("dwColor: " + (i < g.colors.size() ? g.colors[i] : std::string("ffffffff")));
    }
  }
  out.push_back("KEYPOINTCOUNT: " +
                (e.keypoint_count ? *e.keypoint_count : std::to_string(e.keypoints.size())));
  for (const GfxKeyDesc& k : e.keypoints) {
    out.push_back("InterpolateMode: 1");
    // The time span is a whole number in the file; the cast drops any fraction.
    out.push_back("TimeSpan: " + std::to_string(int64_t(k.time_span)));
    out.push_back("Position: " + vec_text(k.position.data(), 3));
    out.push_back("Color: " + std::to_string(k.color));
    out.push_back("Scale: " + f6(k.scale));
    out.push_back("Direction: " + vec_text(k.direction.data(), 4));
    out.push_back("Rad_2D: " + f6(k.rad_2d));
    out.push_back("CtrlMethodCount: " + std::to_string(k.ctrls.size()));
    // Each controller opens with its type, and its own lines follow unchecked, so the caller is
    // responsible for giving the keys that type needs in the right order.
    for (const GfxCtrlDesc& c : k.ctrls) {
      out.push_back("CtrlType: " + std::to_string(c.type));
      for (const auto& kv : c.lines) out.push_back(kv.first + ": " + kv.second);
    }
  }
  return out;
}

// Header lines come first, then the element count, then the elements one after another with no
// separator between them.
std::vector<std::string> gfx_lines(const GfxDesc& d) {
  std::vector<std::string> out;
  for (const auto& kv : d.header) out.push_back(kv.first + ": " + kv.second);
  out.push_back("GFXELEMENTCOUNT: " +
                (d.element_count ? *d.element_count : std::to_string(d.elements.size())));
  for (const GfxElementDesc& e : d.elements) {
    std::vector<std::string> lines = gfx_element_lines(e);
    out.insert(out.end(), lines.begin(), lines.end());
  }
  return out;
}

std::string write_gfx(const GfxDesc& d) { return crlf_doc(gfx_lines(d), d.final_eol); }

// Gives a complete emitter with workable values for each key, so that a caller such as demo_gfx
// only overwrites what it wants different. TexSpeed is listed twice on purpose of the format: two
// lines share that key.
GfxElementDesc gfx_emitter(const std::string& name, const std::string& tex_file) {
  GfxElementDesc e;
  e.id = 120;
  e.name = name;
  e.keys = {{"TexFile", tex_file},
            {"SrcBlend", "5"},
            {"DestBlend", "2"},
            {"TexRow", "1"},
            {"TexCol", "1"},
            {"TexInterval", "0"},
            {"TileMode", "0"},
            {"TexSpeed", "0.000000"},
            {"TexSpeed", "0.000000"},
            {"EmissionRate", "20.000000"},
            {"Quota", "64"},
            {"ParticleWidth", "0.200000"},
            {"ParticleHeight", "0.200000"},
            {"Angle", "0.300000"},
            {"Speed", "1.000000"},
            {"ParAcc", "0.000000"},
            {"AccDir", "0.000000, -1.000000, 0.000000"},
            {"Acc", "0.500000"},
            {"TTL", "1.500000"},
            {"ColorMin", "-1"},
            {"ColorMax", "-1"},
            {"ScaleMin", "1.000000"},
            {"ScaleMax", "1.000000"},
            {"RotMin", "0.000000"},
            {"RotMax", "0.000000"},
            {"ParIniDir", "0.000000, 1.000000, 0.000000"},
            {"ScaleNoOff", "0"},
            {"IsBind", "1"}};
  GfxKeyDesc k;
  // The two Color lines belong to different places in the controller, one before Count and one
  // after it, so their order must not change.
  k.ctrls = {GfxCtrlDesc{
      108,
      {{"AlphaOnly", "0"}, {"Color", "-1"}, {"Count", "1"}, {"Color", "16777215"}, {"TimeSpan", "1500"}}}};
  e.keypoints = {k};
  return e;
}

// The size is passed in and formatted here. OrgPt and NoScale each take two lines, so removing one
// as a duplicate would shift what a sequential reader sees.
GfxElementDesc gfx_billboard(const std::string& name, const std::string& tex_file, double width,
                             double height) {
  GfxElementDesc e;
  e.id = 102;
  e.name = name;
  e.keys = {{"TexFile", tex_file},  {"SrcBlend", "5"},     {"DestBlend", "2"},    {"Width", f6(width)},
            {"Height", f6(height)}, {"OrgPt", "0.500000"}, {"OrgPt", "0.500000"}, {"NoScale", "0"},
            {"NoScale", "0"},       {"MatchGrnd", "0"},    {"RotFromView", "0"}};
  GfxKeyDesc k;
  k.ctrls = {GfxCtrlDesc{101, {{"Vel", "1.000000"}, {"Acc", "0.000000"}}}};
  e.keypoints = {k};
  return e;
}

GfxElementDesc gfx_grid_decal(const std::string& name, const std::string& tex_file, int64_t w, int64_t h) {
  GfxElementDesc e;
  e.id = 210;
  e.name = name;
  e.keys = {{"TexFile", tex_file}, {"SrcBlend", "5"}, {"DestBlend", "2"}};
  GfxGridDesc g;
  g.w = w;
  g.h = h;
  for (int64_t r = 0; r < h; ++r)
    for (int64_t c = 0; c < w; ++c) {
      // Centres the grid on the origin in the y = 0 plane, row by row: a width of 3 gives x = -1,
      // 0, 1 and a width of 2 gives -0.5, 0.5. The conversion to float comes before the halving,
      // so even sizes keep their half.
      g.positions.push_back({float(c) - float(w - 1) / 2, 0.0f, float(r) - float(h - 1) / 2});
      // Neighbouring points alternate between the two colors by the parity of row plus column,
      // which makes the checkered look.
      g.colors.push_back((r + c) % 2 ? "80ffffff" : "ffffffff");
    }
  e.grid = g;
  // Although added after the grid is set, these keys are written ahead of it, because
  // gfx_element_lines puts out the whole key list first.
  e.keys.push_back({"fGridSize", "0.500000"});
  e.keys.push_back({"fZOffset", "0.000000"});
  e.keys.push_back({"MatchGrnd", "0"});
  e.keys.push_back({"RotFromView", "0"});
  e.keys.push_back({"AffByScl", "1"});
  e.keypoints = {GfxKeyDesc{}};
  return e;
}

// ---- demo model documents --------------------------------------------------

EcmDesc demo_ecm_desc() {
  // Only the effect file, the hook and its offset are set; the block's other keys fall back to the
  // template values in ecm_block_lines.
  EcmDesc d;
  d.skin_model_path = "Models\\demo\\demo.smd";
  EcmBlockDesc aura;
  aura.values = {
      {"FxFilePath", DEMO_GFX_FILE}, {"HookName", DEMO_HOOK}, {"HookOffset", "0.000000, 0.000000, 0.000000"}};
  d.blocks = {aura};
  return d;
}

std::string demo_ecm() { return write_ecm(demo_ecm_desc()); }

std::string demo_gfx() {
  // Sparks rising from the head hook (the emitter's keypoint turns its +Z
  // cone to the engine's up, +Y), a spinning halo of two crossed decals
  // above the head, and a small checkered plate (the grid) under the halo.
  GfxDesc d;
  GfxElementDesc sparks = gfx_emitter("火花", DEMO_SPRITE);
  // Replaces values by key in the emitter's list. A key that is not already there is not added, so
  // a new setting needs a push_back instead.
  for (auto& kv : sparks.keys) {
    if (kv.first == "EmissionRate") kv.second = "30.000000";
    if (kv.first == "ParticleWidth" || kv.first == "ParticleHeight") kv.second = "0.120000";
    if (kv.first == "Angle") kv.second = "0.400000";
    if (kv.first == "Speed") kv.second = "0.600000";
    if (kv.first == "ParAcc") kv.second = "-0.300000";
    if (kv.first == "Acc") kv.second = "0.000000";
    if (kv.first == "ScaleMin") kv.second = "0.700000";
    if (kv.first == "ScaleMax") kv.second = "1.300000";
    if (kv.first == "RotMax") kv.second = "3.141593";
  }
  // A quaternion with w last: -90 degrees about x, since sin(-45°) = -0.7071 and cos(-45°) =
  // 0.7071. keypoints[0] exists because gfx_emitter adds one key point.
  sparks.keypoints[0].direction = {-0.7071068, 0.0, 0.0, 0.7071068};
  GfxElementDesc halo = gfx_billboard("光环", DEMO_SPRITE, 0.8, 0.8);
  halo.keypoints[0].position = {0.0, 0.1, 0.0};
  GfxElementDesc plate = gfx_grid_decal("地面", DEMO_SPRITE, 3, 3);
  plate.keypoints[0].scale = 0.3;
  plate.keypoints[0].position = {0.0, 0.5, 0.0};  // scaled with the plate: 0.15 above the hook
  d.elements = {sparks, halo, plate};
  return write_gfx(d);
}

std::string write_demo_docs(const std::string& dir) {
  // Only this copy of the path gets forward slashes, for the file on disk; the ECM text keeps the
  // stored spelling. Both come from DEMO_GFX_FILE, so the reference and the file stay in step.
  std::string gfx_rel = DEMO_GFX_FILE;
  for (char& c : gfx_rel)
    if (c == '\\') c = '/';
  write_file(dir + "/gfx/" + gfx_rel, demo_gfx());
  return write_file(dir + "/demo.ecm", demo_ecm());
}

}  // namespace tessaro::testing
