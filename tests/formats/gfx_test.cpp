/*
 * Feeds effect documents in text form to parse_gfx and checks the header, the elements and the
 * value readers. parse_gfx cuts lines at CR LF, keeps what precedes the first GFXELEMENTID line as
 * header and turns each block after it into one GfxElement, whose kind decides which fields are
 * read. element_of wraps a few lines into a document of one element, so a table row can state just
 * what it tests; larger documents come from the support writer. Bad values mostly fall back to
 * defaults, while infinite integers and too many elements raise FormatError.
 */
#include "formats/gfx.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "formats/error.h"
#include "support/doc_writer.h"
#include "support/writer.h"

namespace tessaro {
namespace {

using namespace tessaro::testing;

// A document of one element made of the given lines (after GFXELEMENTID).
GfxElement element_of(int64_t id, const std::vector<std::string>& lines) {
  std::vector<std::string> all = {"MOXTVersion: 58", "GFXELEMENTID: " + std::to_string(id)};
  all.insert(all.end(), lines.begin(), lines.end());
  GfxDoc doc = parse_gfx(crlf_doc(all));
  // A function that returns a value cannot use ASSERT, so the return below guards against reading
  // the first entry of an empty list.
  EXPECT_EQ(doc.elements.size(), 1u);
  return doc.elements.empty() ? GfxElement() : doc.elements[0];
}

TEST(GfxValues, ReadersFollowTheLenientNumberRules) {
  struct Case {
    const char* text;
    double f;   // read_float(text, -7)
    int64_t i;  // read_int(text, -7)
    int64_t h;  // read_hex(text, -7)
  };
  // The fallback -7 marks text a reader refuses. The integer reader accepts float notation and
  // drops the fraction toward zero, so -1.5 gives -1, and it clamps at 64 bits, so 1e19 gives the
  // maximum. The hex reader takes e as a digit: 1e3 is 0x1e3, or 483, not 1000.
  const Case cases[] = {
      {"", -7, -7, -7},
      {"  2.9 ", 2.9, 2, -7},
      {"-1.5", -1.5, -1, -7},
      {"1e3", 1000, 1000, 0x1e3},
      {"-1686110208", -1686110208.0, -1686110208, -0x1686110208},
      {"abc", -7, -7, 0xabc},
      {"0x1F", -7, -7, 0x1F},
      {"nan", std::numeric_limits<double>::quiet_NaN(), -7, -7},
      {"1_000.5", 1000.5, 1000, -7},
      {"1e400", std::numeric_limits<double>::infinity(), 0, 0x1e400},  // read_int throws, checked below
      {"5e-400", 0.0, 0, -7},
      {"1e19", 1e19, std::numeric_limits<int64_t>::max(), 0x1e19},
      {"-ffffffffffffffffffff", -7, -7, std::numeric_limits<int64_t>::min()},
      {"1.2.3", -7, -7, -7},
      {".5", 0.5, 0, -7},
      {"5.", 5.0, 5, -7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    double f = read_float(c.text, -7);
    // NaN never equals itself, so it needs its own test.
    if (std::isnan(c.f)) {
      EXPECT_TRUE(std::isnan(f));
    } else {
      EXPECT_EQ(f, c.f);
    }
    // Infinity has no integer form and the fallback is not used for it; the 0 in that table row is
    // not compared.
    if (std::isinf(c.f)) {
      EXPECT_THROW(read_int(c.text, -7), FormatError);
    } else {
      EXPECT_EQ(read_int(c.text, -7), c.i);
    }
    EXPECT_EQ(read_hex(c.text, -7), c.h);
  }
  // A missing entry takes the default, an unreadable one becomes 0 and extra ones are dropped: 1,
  // x, 3, 4 gives 1, 0, 3.
  EXPECT_EQ(read_vec("", 3, 9.0), (std::vector<double>{9, 9, 9}));
  EXPECT_EQ(read_vec("1", 3, 9.0), (std::vector<double>{1, 9, 9}));
  EXPECT_EQ(read_vec("1, x, 3, 4", 3, 9.0), (std::vector<double>{1, 0, 3}));
  EXPECT_EQ(read_vec(" 1 ,2", 2, 9.0), (std::vector<double>{1, 2}));
}

TEST(GfxValues, ArgbConversion) {
  auto c = argb_to_rgba_f(-1);
  EXPECT_EQ(c, (std::array<double, 4>{1, 1, 1, 1}));
  // -1686110208 is 0x9B800000 as 32 bits: alpha 0x9B = 155, red 0x80 = 128, green and blue 0. The
  // result puts alpha last.
  c = argb_to_rgba_f(-1686110208);
  EXPECT_DOUBLE_EQ(c[0], 128.0 / 255);
  EXPECT_DOUBLE_EQ(c[1], 0.0);
  EXPECT_DOUBLE_EQ(c[2], 0.0);
  EXPECT_DOUBLE_EQ(c[3], 155.0 / 255);
  EXPECT_EQ(argb_to_rgba_f(0x1FFFFFFFFll), argb_to_rgba_f(-1));  // only the low 32 bits count
}

TEST(Gfx, HeaderFieldsAndElementCount) {
  GfxDesc d;
  // The scale comes from DedaultScale, 2.5, although DefaultScale is present with 9. The two Vec
  // lines are told apart by order: the first is the lower corner, the second the upper, and its
  // missing third entry becomes 0.
  d.header = {{"MOXTVersion", "58"}, {"IsAngelica3", "1"},  {"DedaultScale", "2.5"},
              {"DefaultScale", "9"}, {"PlaySpeed", "0.5"},  {"DefaultAlpha", "0.25"},
              {"FaceToViewer", "1"}, {"Vec", "-1, -2, -3"}, {"Vec", "4, 5"}};
  d.elements = {gfx_emitter("a", "a.dds"), gfx_billboard("b", "b.dds", 1, 2),
                gfx_grid_decal("c", "c.dds", 2, 2)};
  GfxDoc doc = parse_gfx(write_gfx(d), "fx/a.gfx");
  EXPECT_EQ(doc.path, "fx/a.gfx");
  EXPECT_EQ(doc.version, 58);
  EXPECT_EQ(doc.is_angelica3, 1);
  EXPECT_EQ(doc.default_scale, 2.5);
  EXPECT_EQ(doc.play_speed, 0.5);
  EXPECT_EQ(doc.default_alpha, 0.25);
  EXPECT_EQ(doc.face_to_viewer, 1);
  EXPECT_EQ(doc.aabb_min, (std::array<double, 3>{-1, -2, -3}));
  EXPECT_EQ(doc.aabb_max, (std::array<double, 3>{4, 5, 0}));
  EXPECT_EQ(doc.element_count, 3);
  EXPECT_EQ(doc.header_raw.size(), d.header.size() + 1);
  ASSERT_EQ(doc.elements.size(), 3u);
  EXPECT_EQ(doc.emitters().size(), 1u);
  EXPECT_EQ(doc.billboards().size(), 1u);
  EXPECT_EQ(doc.griddecals().size(), 1u);
  EXPECT_EQ(doc.renderable().size(), 3u);

  // element_count repeats the document's own figure, here 5 for three elements; when that line is
  // absent it is the number of elements parsed.
  d.element_count = "5";
  EXPECT_EQ(parse_gfx(write_gfx(d)).element_count, 5);
  std::vector<std::string> no_count = gfx_lines(d);
  no_count.erase(std::find_if(no_count.begin(), no_count.end(),
                              [](const std::string& l) { return l.rfind("GFXELEMENTCOUNT", 0) == 0; }));
  EXPECT_EQ(parse_gfx(crlf_doc(no_count)).element_count, 3);
}

TEST(Gfx, OnlyCrLfCutsLinesAndOnlyColumnZeroOpensBlocks) {
  // With bare LFs the whole text is one header line, whose value is not a number, so version falls
  // to 0 and no element opens.
  GfxDoc lf = parse_gfx("MOXTVersion: 7\nGFXELEMENTID: 120\nEmissionRate: 3\n");
  EXPECT_TRUE(lf.elements.empty());
  EXPECT_EQ(lf.version, 0);
  EXPECT_EQ(lf.header_raw.size(), 1u);

  GfxDoc indented = parse_gfx(crlf_doc({"A: 1", " GFXELEMENTID: 120", "GFXELEMENTID: 102", "Width: 1"}));
  ASSERT_EQ(indented.elements.size(), 1u);
  EXPECT_EQ(indented.header_raw.size(), 2u);
  EXPECT_EQ(indented.elements[0].raw.size(), 3u);  // the empty line after the last CR LF

  // Undecodable bytes are dropped before cutting.
  GfxDoc junk = parse_gfx(
      "GFXELEMENTID: 1\x80"
      "02\r\x80\nName: \x81\x30n\r\n");
  // Dropping 0x80 joins 1 and 02 into 102 and brings CR and LF together. 0x81 0x30 is no valid
  // pair: the lead byte goes and the 0 stays, hence 0n.
  ASSERT_EQ(junk.elements.size(), 1u);
  EXPECT_EQ(junk.elements[0].elem_id, 102);
  EXPECT_EQ(junk.elements[0].name, "0n");
}

TEST(Gfx, DefaultsOfEveryField) {
  GfxElement e = element_of(120, {});
  EXPECT_EQ(e.kind, "emitter");
  EXPECT_EQ(e.name, "");
  EXPECT_EQ(e.tex_file, "");
  EXPECT_EQ(e.src_blend, 5);
  EXPECT_EQ(e.dest_blend, 2);
  EXPECT_EQ(e.tex_row, 1);
  EXPECT_EQ(e.tex_col, 1);
  EXPECT_EQ(e.tex_interval, 0);
  EXPECT_EQ(e.uv_speed, (std::array<double, 2>{0, 0}));
  EXPECT_EQ(e.emission_rate, 0.0);
  EXPECT_EQ(e.quota, -1);
  EXPECT_EQ(e.par_width, 0.2);
  EXPECT_EQ(e.par_height, 0.2);
  EXPECT_EQ(e.acc_dir, (std::array<double, 3>{0, 0, -1}));
  EXPECT_EQ(e.ttl, 1.0);
  EXPECT_EQ(e.color_min, -1);
  EXPECT_EQ(e.color_max, -1);
  EXPECT_EQ(e.scale_min, 1.0);
  EXPECT_EQ(e.scale_max, 1.0);
  EXPECT_EQ(e.is_bind, 1);
  EXPECT_TRUE(e.color_curve.empty());
  EXPECT_FALSE(e.color_curve_alpha_only);
  EXPECT_FALSE(e.scale_curve.has_value());
  EXPECT_TRUE(e.keyframes.empty());

  // OrgPt gives one entry and the second keeps its default of 0.5. NoScale sets the width flag
  // alone. A TexRow of 0 is raised to 1.
  GfxElement b = element_of(100, {"Width: 2", "OrgPt: 0.25", "NoScale: 1", "TexRow: 0", "TexSpeed: 3"});
  EXPECT_EQ(b.kind, "billboard");
  EXPECT_EQ(b.width, 2.0);
  EXPECT_EQ(b.height, 0.0);
  EXPECT_EQ(b.org_pt, (std::array<double, 2>{0.25, 0.5}));
  EXPECT_EQ(b.no_width_scale, 1);
  EXPECT_EQ(b.no_height_scale, 0);
  EXPECT_EQ(b.tex_row, 1);
  EXPECT_EQ(b.uv_speed, (std::array<double, 2>{3, 0}));
  EXPECT_EQ(b.rot_vel, 0.0);
  EXPECT_EQ(b.emission_rate, 0.0);  // a field of another kind keeps its default
  EXPECT_EQ(b.quota, -1);

  GfxElement g = element_of(211, {"EmissionRate: 5"});
  EXPECT_EQ(g.kind, "griddecal");
  EXPECT_EQ(g.grid_size, 0.5);
  EXPECT_EQ(g.grid_w, 0);
  EXPECT_FALSE(g.grid_pos.has_value());
  EXPECT_EQ(g.emission_rate, 0.0);
}

TEST(Gfx, CommonAndEmitterKeysReadTheirFirstOccurrence) {
  // TexSpeed is the exception to the first-wins rule of this test: its first line gives u and its
  // second v. EmissionRate: 99 is ignored. Integer fields accept float text, so TexCol 2.9 gives 2
  // and Quota 1e3 gives 1000.
  GfxElement e = element_of(121, {"Name: 火焰 ",
                                  "TexFile:  fire\\火.dds ",
                                  "SrcBlend: 2",
                                  "DestBlend: 6",
                                  "TexRow: 4",
                                  "TexCol: 2.9",
                                  "TexInterval: 50",
                                  "TileMode: 1",
                                  "TexSpeed: 0.5",
                                  "TexSpeed: -0.25",
                                  "UReverse: 1",
                                  "VReverse: 1",
                                  "UVExchg: 1",
                                  "IsDummy: 1",
                                  "DummyEle: other",
                                  "EmissionRate: 30",
                                  "EmissionRate: 99",
                                  "Quota: 1e3",
                                  "ParticleWidth: 1.5",
                                  "ParticleHeight: 2.5",
                                  "Angle: 0.7",
                                  "Speed: 3",
                                  "ParAcc: -1",
                                  "AccDir: 1",
                                  "Acc: 9.8",
                                  "TTL: 2",
                                  "ColorMin: -16777216",
                                  "ColorMax: 4294967295",
                                  "ScaleMin: 0.5",
                                  "ScaleMax: 2",
                                  "RotMin: -1",
                                  "RotMax: 1",
                                  "ParIniDir: 0, 0, 1",
                                  "ScaleNoOff: 1",
                                  "IsBind: 0",
                                  "ScaleChage: 1, 3"});
  EXPECT_EQ(e.name, "火焰");
  EXPECT_EQ(e.tex_file, "fire\\火.dds");
  EXPECT_EQ(e.src_blend, 2);
  EXPECT_EQ(e.dest_blend, 6);
  EXPECT_EQ(e.tex_row, 4);
  EXPECT_EQ(e.tex_col, 2);
  EXPECT_EQ(e.tex_interval, 50);
  EXPECT_EQ(e.tile_mode, 1);
  EXPECT_EQ(e.uv_speed, (std::array<double, 2>{0.5, -0.25}));
  EXPECT_EQ(e.u_reverse + e.v_reverse + e.uv_exchange + e.is_dummy, 4);
  EXPECT_EQ(e.dummy_ele, "other");
  EXPECT_EQ(e.emission_rate, 30.0);
  EXPECT_EQ(e.quota, 1000);
  EXPECT_EQ(e.par_width, 1.5);
  EXPECT_EQ(e.par_height, 2.5);
  EXPECT_EQ(e.angle, 0.7);
  EXPECT_EQ(e.speed, 3.0);
  EXPECT_EQ(e.par_acc, -1.0);
  // A direction that is present but short is filled with 0, giving (1, 0, 0) and not (1, 0, -1).
  EXPECT_EQ(e.acc_dir, (std::array<double, 3>{1, 0, 0}));
  EXPECT_EQ(e.acc, 9.8);
  EXPECT_EQ(e.ttl, 2.0);
  EXPECT_EQ(e.color_min, -16777216);
  EXPECT_EQ(e.color_max, 4294967295);
  EXPECT_EQ(e.scale_min, 0.5);
  EXPECT_EQ(e.scale_max, 2.0);
  EXPECT_EQ(e.rot_min, -1.0);
  EXPECT_EQ(e.rot_max, 1.0);
  EXPECT_EQ(e.par_ini_dir, (std::array<double, 3>{0, 0, 1}));
  EXPECT_EQ(e.scale_no_offset, 1);
  EXPECT_EQ(e.is_bind, 0);
  ASSERT_TRUE(e.scale_curve.has_value());
  EXPECT_EQ(*e.scale_curve, (std::array<double, 3>{1, 3, 0}));

  // An empty value counts as absent and leaves the default (0, 0, -1); explicit zeros are
  // respected.
  EXPECT_EQ(element_of(120, {"AccDir: "}).acc_dir, (std::array<double, 3>{0, 0, -1}));
  EXPECT_EQ(element_of(120, {"AccDir: 0, 0, 0"}).acc_dir, (std::array<double, 3>{0, 0, 0}));
}

TEST(Gfx, ClassificationAndUnsupportedCounts) {
  struct Case {
    int64_t id;
    std::vector<std::string> lines;
    const char* kind;
  };
  // A known id settles the kind whatever keys follow: 110 stays a trail with EmissionRate. For the
  // unknown 999 the keys decide, and Width with Height needs KEYPOINTCOUNT, even 0, to make a
  // billboard.
  const std::vector<Case> cases = {
      {102, {}, "billboard"},
      {125, {}, "emitter"},
      {160, {"ModelPath: a.ecm", "ModelActName: 走"}, "submodel"},
      {170, {"KEYPOINTCOUNT: 1", "InterpolateMode: 0", "TimeSpan: 5"}, "sound"},
      {130, {}, "light"},
      {110, {"EmissionRate: 5"}, "trail"},
      {240, {}, "ribbon"},
      {221, {}, "phys_pointemitter"},
      {999, {"EmissionRate: 5"}, "emitter"},
      {999, {"ModelPath: m"}, "submodel"},
      {999, {"Width: 1", "Height: 1", "KEYPOINTCOUNT: 0"}, "billboard"},
      {999, {"Width: 1", "Height: 1"}, "other"},
      {999, {}, "other"},
  };
  GfxDesc d;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    GfxElement e = element_of(c.id, c.lines);
    EXPECT_EQ(e.kind, c.kind);
    GfxElementDesc desc;
    desc.id = c.id;
    // Turns a line back into key and value; the 2 skips the colon and its blank, so the lines in
    // the table need both.
    for (const std::string& l : c.lines)
      desc.keys.push_back({l.substr(0, l.find(':')), l.substr(l.find(':') + 2)});
    d.elements.push_back(desc);
  }
  GfxElement sub = element_of(160, cases[2].lines);
  EXPECT_EQ(sub.model_path, "a.ecm");
  EXPECT_EQ(sub.model_act, "走");
  GfxElement sound = element_of(170, cases[3].lines);
  ASSERT_EQ(sound.keyframes.size(), 1u);
  EXPECT_EQ(sound.keyframes[0].time_span, 5.0);

  GfxDoc doc = parse_gfx(write_gfx(d));
  using Counts = std::vector<std::pair<std::string, int64_t>>;
  // Sound and light are left out of the list. Five elements have the id 999 but 2 are counted, so
  // a kind found from the keys can keep an element off it.
  EXPECT_EQ(doc.unsupported(),
            (Counts{{"MODEL", 1}, {"TRAIL", 1}, {"RIBBON", 1}, {"PHYS_POINTEMITTER", 1}, {"ID 999", 2}}));
  EXPECT_EQ(parse_gfx(crlf_doc({"GFXELEMENTID: abc", "EmissionRate: 1"})).elements[0].elem_id, 0);
}

TEST(Gfx, KeypointsSkipControllerBlocks) {
  GfxElementDesc desc = gfx_billboard("b", "b.dds", 1, 1);
  GfxKeyDesc k1;
  k1.time_span = 100;
  k1.position = {1, 2, 3};
  k1.color = -1686110208;
  k1.scale = 2;
  k1.direction = {0, 0, 0.5, 0.5};
  k1.rad_2d = 0.25;
  // The controllers reuse key names of the keypoint. TimeSpan 40 and Position 9, 9, 9 must not
  // replace the keypoint's 100 and 1, 2, 3.
  k1.ctrls = {GfxCtrlDesc{101, {{"Vel", "2.5"}, {"Acc", "0.5"}, {"Vel", "3.5"}}},
              GfxCtrlDesc{108, {{"TimeSpan", "40"}, {"Color", "0"}, {"Position", "9, 9, 9"}}}};
  GfxKeyDesc k2;
  k2.time_span = 200;
  desc.keypoints = {k1, k2, k2, k2};
  // The count says 3 though four keypoints are written, so the last one is not read.
  desc.keypoint_count = "3";
  GfxDesc d;
  d.elements = {desc};
  GfxElement e = parse_gfx(write_gfx(d)).elements[0];
  ASSERT_EQ(e.keyframes.size(), 3u);
  const GfxKeyframe& f = e.keyframes[0];
  EXPECT_EQ(f.time_span, 100.0);
  EXPECT_EQ(f.position, (std::array<double, 3>{1, 2, 3}));
  EXPECT_EQ(f.color, -1686110208);
  EXPECT_EQ(f.scale, 2.0);
  EXPECT_EQ(f.direction, (std::array<double, 4>{0, 0, 0.5, 0.5}));
  EXPECT_EQ(f.rad_2d, 0.25);
  EXPECT_EQ(e.keyframes[1].time_span, 200.0);
  EXPECT_EQ(e.rot_vel, 3.5);
  EXPECT_EQ(e.rot_acc, 0.5);

  struct Case {
    std::vector<std::string> lines;
    size_t count;
  };
  // The count must come before the keypoints: in the first case the one ahead of it is ignored and
  // 2 of the promised 3 are found. A count of 1e18 sets a bound and not a size to reserve, so
  // reading stops at the 2 present.
  const Case cases[] = {
      {{"InterpolateMode: 0", "KEYPOINTCOUNT: 3", "InterpolateMode: 0", "InterpolateMode: 0"}, 2},
      {{"KEYPOINTCOUNT: 0", "InterpolateMode: 0"}, 0},
      {{"KEYPOINTCOUNT: -4", "InterpolateMode: 0"}, 0},
      {{"InterpolateMode: 0", "TimeSpan: 1"}, 0},
      {{"KEYPOINTCOUNT: 1e18", "InterpolateMode: 0", "InterpolateMode: 0"}, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(element_of(999, c.lines).keyframes.size(), c.count);
  // Three of four direction entries leave the fourth 0, an unreadable scale gives 1, and an absent
  // TimeSpan gives -1.
  GfxElement quat =
      element_of(999, {"KEYPOINTCOUNT: 1", "InterpolateMode: 0", "Direction: 0, 0, 0", "Scale: x"});
  ASSERT_EQ(quat.keyframes.size(), 1u);
  EXPECT_EQ(quat.keyframes[0].direction, (std::array<double, 4>{0, 0, 0, 0}));
  EXPECT_EQ(quat.keyframes[0].scale, 1.0);
  EXPECT_EQ(quat.keyframes[0].time_span, -1.0);
}

TEST(Gfx, ColourCurveCollectsEvery108Block) {
  // A TimeSpan belongs to the Color before it in the same 108 block: 20 gets 500, 30 gets 300, 10
  // has none and gets 0. The TimeSpan 5 at the start of the second block precedes any colour there
  // and is dropped, so 30 keeps 300. The 101 block ends the first one, and its Color 99 is not
  // collected.
  GfxElement e =
      element_of(120, {"KEYPOINTCOUNT: 2", "InterpolateMode: 0", "CtrlMethodCount: 2", "CtrlType: 108",
                       "AlphaOnly: 1",     "Color: 10",          "Count: 2",           "Color: 20",
                       "TimeSpan: 500",    "Color: 30",          "TimeSpan: 300",      "CtrlType: 101",
                       "Color: 99",        "TimeSpan: 7",        "CtrlType: 108",      "AlphaOnly: 0",
                       "TimeSpan: 5",      "Color: 40",          "InterpolateMode: 0", "Color: 50"});
  std::vector<std::pair<int64_t, double>> stops;
  for (const GfxColorStop& s : e.color_curve) stops.push_back({s.color, s.time_span});
  // The second 108 block runs on into the next keypoint's lines.
  EXPECT_EQ(stops,
            (std::vector<std::pair<int64_t, double>>{{10, 0}, {20, 500}, {30, 300}, {40, 0}, {50, 0}}));
  EXPECT_FALSE(e.color_curve_alpha_only);
  EXPECT_TRUE(element_of(120, {"CtrlType: 108", "AlphaOnly: 1"}).color_curve_alpha_only);
  // 1080 starts with 108 but is another controller type, so its colour is not taken.
  EXPECT_TRUE(element_of(120, {"CtrlType: 1080", "Color: 1"}).color_curve.empty());
}

TEST(Gfx, GridVerticesAndColours) {
  GfxElementDesc desc = gfx_grid_decal("g", "g.dds", 2, 2);
  // Colours are hex ARGB: ffffff has a top byte of 0 and so alpha 0, zz cannot be read and becomes
  // opaque white, and -1 sets all bits.
  desc.grid->colors = {"ffffff", "zz", "0x80ff0000", "-1"};
  GfxDesc d;
  d.elements = {desc};
  GfxElement e = parse_gfx(write_gfx(d)).elements[0];
  EXPECT_EQ(e.grid_w, 2);
  EXPECT_EQ(e.grid_h, 2);
  ASSERT_TRUE(e.grid_pos && e.grid_col);
  ASSERT_EQ(e.grid_pos->size(), 12u);
  ASSERT_EQ(e.grid_col->size(), 16u);
  EXPECT_EQ((*e.grid_pos)[3], 0.5f);   // vertex 1: column 1 of row 0
  EXPECT_EQ((*e.grid_pos)[11], 0.5f);  // vertex 3, z
  const std::vector<float> expect_col = {1, 1, 1, 0, 1, 1, 1, 1, 1, 0, 0, float(128.0 / 255), 1, 1, 1, 1};
  EXPECT_EQ(*e.grid_col, expect_col);
  EXPECT_EQ(e.aff_by_scl, 1);
  EXPECT_EQ(e.grid_size, 0.5);

  struct Case {
    const char* what;
    std::vector<std::string> lines;
    int64_t w, h;
    bool has_grid;
  };
  const Case cases[] = {
      {"colour before any vertex is ignored",
       {"wNumber: 1", "hNumber: 2", "dwColor: ff", "0 0 0", "dwColor: ff", "1 1 1", "dwColor: ff"},
       1,
       2,
       true},
      {"missing vertex", {"wNumber: 2", "hNumber: 1", "0 0 0", "dwColor: ff", "fGridSize: 1"}, 2, 1, false},
      {"bad vertex clears the pending one",
       {"wNumber: 1", "hNumber: 1", "0 0 0", "0 x 0", "dwColor: ff"},
       1,
       1,
       false},
      {"four pieces keep the pending one",
       {"wNumber: 1", "hNumber: 1", "0 0 0", "1 2 3 4", "dwColor: ff"},
       1,
       1,
       true},
      {"zero height", {"wNumber: 3", "hNumber: 0", "0 0 0", "dwColor: ff"}, 0, 0, false},
      {"negative sizes", {"wNumber: -1", "hNumber: -1", "0 0 0", "dwColor: ff"}, 0, 0, false},
      {"huge sizes never complete",
       {"wNumber: 4000000000", "hNumber: 4000000000", "0 0 0", "dwColor: ff"},
       4000000000,
       4000000000,
       false},
      {"indented size lines do not count",
       {" wNumber: 1", "hNumber: 1", "0 0 0", "dwColor: ff"},
       0,
       0,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GfxElement g = element_of(210, c.lines);
    EXPECT_EQ(g.grid_w, c.w);
    EXPECT_EQ(g.grid_h, c.h);
    EXPECT_EQ(g.grid_pos.has_value(), c.has_grid);
    EXPECT_EQ(g.grid_col.has_value(), c.has_grid);
    // Tested first because 4000000000 * 4000000000 does not fit in int64_t, so the product may be
    // formed just for the small grids.
    if (c.has_grid) {
      EXPECT_EQ(g.grid_pos->size(), size_t(c.w * c.h * 3));
    }
  }
}

TEST(Gfx, InfiniteIntegerFailsTheDocumentAndNothingElseDoes) {
  // Text beyond the range of double reads as infinity, which an integer field cannot hold.
  EXPECT_THROW(parse_gfx(crlf_doc({"GFXELEMENTID: 120", "Quota: 1e999"})), FormatError);
  EXPECT_THROW(parse_gfx(crlf_doc({"MOXTVersion: -inf"})), FormatError);
  EXPECT_THROW(parse_gfx(crlf_doc({"GFXELEMENTID: 210", "wNumber: inf", "hNumber: 1"})), FormatError);
  // Float fields keep infinity, and NaN in an integer field falls back to the default, -1.
  GfxDoc doc = parse_gfx(crlf_doc({"GFXELEMENTID: 120", "EmissionRate: inf", "Quota: nan", "TTL: 1e999"}));
  EXPECT_TRUE(std::isinf(doc.elements[0].emission_rate));
  EXPECT_EQ(doc.elements[0].quota, -1);
  // A field its kind does not read cannot fail the document.
  EXPECT_NO_THROW(parse_gfx(crlf_doc({"GFXELEMENTID: 102", "Quota: inf"})));
}

TEST(Gfx, DemoEffectHoldsEveryDrawnKind) {
  GfxDoc doc = parse_gfx(demo_gfx());
  ASSERT_EQ(doc.renderable().size(), 3u);
  EXPECT_EQ(doc.elements[0].name, "火花");
  EXPECT_EQ(doc.elements[0].color_curve.size(), 2u);
  EXPECT_EQ(doc.elements[1].rot_vel, 1.0);
  EXPECT_TRUE(doc.elements[2].grid_pos.has_value());
  for (const GfxElement& e : doc.elements) EXPECT_EQ(e.tex_file, DEMO_SPRITE);
  std::string dir = (std::filesystem::temp_directory_path() / "tessaro_gfx_demo").string();
  std::filesystem::remove_all(dir);
  std::string ecm = write_demo_docs(dir);
  EXPECT_EQ(load_gfx(dir + "/gfx/demo/demo_aura.gfx").elements.size(), 3u);
  EXPECT_TRUE(std::filesystem::exists(ecm));
  EXPECT_THROW(load_gfx(dir + "/none.gfx"), IoError);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tessaro

namespace tessaro {
namespace {

// Each element is a record of about a kilobyte however short its text: a
// 19 MB file of a million elements once ran --dump out of memory.
TEST(GfxLimits, MoreElementsThanTheLimitFailWithTheCount) {
  std::string doc;
  for (size_t i = 0; i < MAX_GFX_ELEMENTS; ++i) doc += "GFXELEMENTID: 120\r\n";
  // Exactly the limit still parses; one element more fails and its message gives the count, 16385
  // for a limit of 16384.
  EXPECT_EQ(parse_gfx(doc).elements.size(), MAX_GFX_ELEMENTS);
  doc += "GFXELEMENTID: 120\r\n";
  try {
    parse_gfx(doc);
    ADD_FAILURE() << "parsed";
  } catch (const FormatError& e) {
    EXPECT_EQ(std::string(e.what()), "GFX: слишком много элементов (16385)");
  }
}

}  // namespace
}  // namespace tessaro
