// The test writer for the engine's text documents: .ecm model configurations
// and .gfx effects, built from records. Texts are given as UTF-8 and written
// as GBK; every line ends in CR LF (the last one too unless a desc says
// otherwise), as the engine writes them.
//
// Sections: lines, ECM, GFX, demo model documents.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessaro::testing {

using KeyValues = std::vector<std::pair<std::string, std::string>>;

// ---- lines -----------------------------------------------------------------

// UTF-8 lines encoded to GBK and joined with CR LF; `final_eol` ends the last
// line with CR LF too.
std::string crlf_doc(const std::vector<std::string>& lines, bool final_eol = true);
// "%.6f", the engine's way of writing a float.
std::string f6(double v);

// ---- ECM -------------------------------------------------------------------

// One effect block (top level or event). The lines follow the engine's block
// template; `values` replaces template values by key, and keys the template
// lacks are written just before GfxParamCount.
struct EcmBlockDesc {
  KeyValues values;
  std::vector<std::string> params;         // parameter lines after GfxParamCount
  std::optional<std::string> param_count;  // written instead of params.size()
};
std::vector<std::string> ecm_block_lines(const EcmBlockDesc& b);

// A sound event (EventType 101) as the engine writes it.
std::vector<std::string> ecm_sound_event_lines(const std::string& sound_file);

struct EcmActionDesc {
  std::string name;
  std::vector<std::string> base_acts;
  std::vector<EcmBlockDesc> effects;  // EventType 100
  std::vector<std::string> sounds;    // EventType 101, one per file
};

struct EcmDesc {
  std::string skin_model_path = "Models\\demo\\demo.smd";
  KeyValues header = {{"MOXTVersion", "22"},    {"SrcBlend", "5"},           {"DestBlend", "6"},
                      {"OrgColor", "ffffffff"}, {"EmissiveCol", "ff000000"}, {"RenderEdge", "0"},
                      {"CanCastShadow", "1"}};
  std::optional<std::string> co_gfx_num;  // written instead of blocks.size()
  std::vector<EcmBlockDesc> blocks;
  std::vector<EcmActionDesc> actions;
  bool final_eol = true;
};
// The document's lines (UTF-8, without line ends).
std::vector<std::string> ecm_lines(const EcmDesc& d);
std::string write_ecm(const EcmDesc& d);

// ---- GFX -------------------------------------------------------------------

// A controller block of a keypoint: "CtrlType: type" then the given lines.
struct GfxCtrlDesc {
  int type = 108;
  KeyValues lines;
};

struct GfxKeyDesc {
  double time_span = 0.0;
  std::array<double, 3> position{};
  int64_t color = -1;
  double scale = 1.0;
  std::array<double, 4> direction{0, 0, 0, 1};  // quaternion x, y, z, w
  double rad_2d = 0.0;
  std::vector<GfxCtrlDesc> ctrls;
};

struct GfxGridDesc {
  int64_t w = 0, h = 0;
  std::vector<std::array<float, 3>> positions;  // row-major
  std::vector<std::string> colors;              // hexadecimal ARGB text, one per vertex
};

struct GfxElementDesc {
  int64_t id = 120;
  std::string name = "elem";
  KeyValues keys;  // written in order after GFXELEMENTID and Name
  std::optional<GfxGridDesc> grid;
  std::vector<GfxKeyDesc> keypoints;
  std::optional<std::string> keypoint_count;  // written instead of keypoints.size()
};

struct GfxDesc {
  KeyValues header = {{"MOXTVersion", "58"},
                      {"IsAngelica3", "0"},
                      {"DedaultScale", "1.000000"},
                      {"PlaySpeed", "1.000000"},
                      {"DefaultAlpha", "1.000000"},
                      {"FaceToViewer", "0"},
                      {"Vec", "-1.000000, -1.000000, -1.000000"},
                      {"Vec", "1.000000, 1.000000, 1.000000"}};
  std::optional<std::string> element_count;  // written instead of elements.size()
  std::vector<GfxElementDesc> elements;
  bool final_eol = true;
};
std::vector<std::string> gfx_element_lines(const GfxElementDesc& e);
std::vector<std::string> gfx_lines(const GfxDesc& d);
std::string write_gfx(const GfxDesc& d);

// Element builders with the keys their kind reads.
GfxElementDesc gfx_emitter(const std::string& name, const std::string& tex_file);
GfxElementDesc gfx_billboard(const std::string& name, const std::string& tex_file, double width,
                             double height);
GfxElementDesc gfx_grid_decal(const std::string& name, const std::string& tex_file, int64_t w, int64_t h);

// ---- demo model documents --------------------------------------------------
//
// Layout of the demo client folder (DIR):
//   DIR/demo.ecm                        names demo.smd; one always-on effect
//   DIR/gfx/<DEMO_GFX_FILE>             the effect: emitter, billboard, grid decal
//   DIR/gfx/textures/<DEMO_SPRITE>      its sprite (written by the demo generator)

inline constexpr const char* DEMO_GFX_FILE = "demo\\demo_aura.gfx";  // FxFilePath, relative to DIR/gfx
inline constexpr const char* DEMO_SPRITE = "demo_spark.dds";         // TexFile, relative to DIR/gfx/textures
inline constexpr const char* DEMO_HOOK = "CC_head";  // the demo skeleton's hook above the head

EcmDesc demo_ecm_desc();
std::string demo_ecm();
std::string demo_gfx();
// Writes DIR/demo.ecm and the effect file; returns the .ecm's path.
std::string write_demo_docs(const std::string& dir);

}  // namespace tessaro::testing
