/*
 * Parses ECM documents, compares the regions found and the summary built from them, and writes the
 * documents back. Parsing cuts a document into header lines, top-level effect blocks and trailer
 * lines; to_info then derives the summary, with events and sounds taken from the trailer. Many
 * valid documents go through parse_roundtrip, which also demands that serialize returns the same
 * bytes, and failure_of turns a refusal into its message. The fixture at the end gives the tests
 * of model lookup and loading from disk a directory of their own.
 */
#include "formats/ecm.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "formats/error.h"
#include "platform/fs.h"
#include "support/doc_writer.h"
#include "support/writer.h"

namespace tessaro {
namespace {

using namespace tessaro::testing;

// Sets just two values; the writer fills the other lines of the block, which is where values such
// as the scale 1.000000 below come from.
EcmBlockDesc effect(const std::string& fx, const std::string& hook = "HH_Head") {
  EcmBlockDesc b;
  b.values = {{"FxFilePath", fx}, {"HookName", hook}};
  return b;
}

// With a final line end the text splits into one line more than was given, the empty one after the
// last CR LF. Region sizes below count it: two header lines give 3.
std::string lines_doc(const std::vector<std::string>& lines, bool final_eol = true) {
  return crlf_doc(lines, final_eol);
}

// Parses and checks that writing gives back the input byte for byte.
ECM_Doc parse_roundtrip(const std::string& bytes) {
  ECM_Doc doc = ECM_Doc::parse(bytes);
  EXPECT_EQ(doc.serialize(), bytes);
  return doc;
}

std::string failure_of(const std::string& bytes) {
  try {
    ECM_Doc::parse(bytes);
  } catch (const FormatError& e) {
    return e.what();
  }
  return "(parsed)";
}

TEST(Ecm, ReadsRegionsSummaryAndEventsOfAWholeDocument) {
  EcmDesc d;
  d.skin_model_path = "Models\\人物\\武侠.smd";
  d.blocks = {effect("人物\\光环.gfx", "HH_头"), effect("b.gfx")};
  EcmActionDesc walk;
  walk.name = "行走";
  walk.base_acts = {"走_1", "走_2"};
  EcmBlockDesc ev = effect("walk.gfx", "HH_Foot");
  ev.values.push_back({"StartTime", "120"});
  ev.values.push_back({"TimeSpan", "450.5"});
  ev.values.push_back({"Once", "1"});
  walk.effects = {ev};
  walk.sounds = {"step.wav", "step2.wav"};
  d.actions = {walk};
  ECM_Doc doc = parse_roundtrip(write_ecm(d));
  EXPECT_TRUE(doc.cog_literal);
  ASSERT_EQ(doc.gfx.size(), 2u);
  EXPECT_EQ(doc.gfx[0].raw.size(), ECM_Doc::DEFAULT.size());
  EXPECT_EQ(doc.gfx[0].value("HookName"), "HH_头");

  EcmInfo info = doc.to_info("x/y.ecm");
  EXPECT_EQ(info.path, "x/y.ecm");
  EXPECT_EQ(info.skin_model_path, "Models\\人物\\武侠.smd");
  EXPECT_EQ(info.version, "22");
  EXPECT_EQ(info.src_blend, "5");
  EXPECT_EQ(info.dest_blend, "6");
  EXPECT_EQ(info.org_color, "ffffffff");
  EXPECT_EQ(info.emissive_col, "ff000000");
  EXPECT_EQ(info.render_edge, "0");
  EXPECT_EQ(info.can_cast_shadow, "1");
  ASSERT_EQ(info.gfx.size(), 2u);
  const GfxBlock& b = info.gfx[0];
  EXPECT_EQ(b.fx_file, "人物\\光环.gfx");
  EXPECT_EQ(b.hook, "HH_头");
  EXPECT_EQ(b.scale, "1.000000");
  EXPECT_EQ(b.alpha, "1.000000");
  EXPECT_EQ(b.speed, "1.000000");
  EXPECT_EQ(b.hook_offset, "0.000000, 0.000000, 0.000000");
  EXPECT_EQ(b.hook_yaw, "0.000000");
  EXPECT_EQ(b.hook_pitch, "0.000000");
  EXPECT_EQ(b.hook_rot, "0.000000");
  // The cut is at LF and the CR stays part of the line, so writing needs no separate record of
  // which lines had one.
  EXPECT_EQ(b.raw.front(), "EventType: 100\r");
  ASSERT_EQ(info.act_gfx.size(), 1u);
  const ActGfx& a = info.act_gfx[0];
  EXPECT_EQ(a.act, "行走");
  EXPECT_EQ(a.base_acts, (std::vector<std::string>{"走_1", "走_2"}));
  EXPECT_DOUBLE_EQ(a.start_ms, 120.0);
  EXPECT_DOUBLE_EQ(a.span_ms, 450.5);
  EXPECT_TRUE(a.once);
  EXPECT_EQ(a.block.fx_file, "walk.gfx");
  EXPECT_EQ(a.block.hook, "HH_Foot");
  EXPECT_EQ(info.sfx_count, 2);
}

TEST(Ecm, PlaceholderCountIsKeptAndLiteralCountRegenerated) {
  EcmDesc d;
  d.blocks = {effect("a.gfx"), effect("b.gfx")};
  // A count of 666 over two blocks is taken as a placeholder and kept; a count of 2 over the same
  // blocks is taken as real and follows later edits.
  d.co_gfx_num = "666";
  ECM_Doc placeholder = parse_roundtrip(write_ecm(d));
  EXPECT_FALSE(placeholder.cog_literal);
  EXPECT_EQ(placeholder.gfx.size(), 2u);

  d.co_gfx_num = "2";
  ECM_Doc literal = parse_roundtrip(write_ecm(d));
  EXPECT_TRUE(literal.cog_literal);
  // Dropping a block rewrites the literal count; a placeholder stays.
  literal.gfx.pop_back();
  EXPECT_NE(literal.serialize().find("CoGfxNum: 1\r\n"), std::string::npos);
  placeholder.gfx.pop_back();
  EXPECT_NE(placeholder.serialize().find("CoGfxNum: 666\r\n"), std::string::npos);
}

TEST(Ecm, RegionsAreFoundByStructure) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    size_t header, blocks, trailer;
  };
  // In the fourth case the block takes its two key lines plus the two parameter lines, whatever
  // they say, and leaves ScriptCount and the empty last line as a trailer of 2. In the fifth the
  // one parameter line is that empty line, so nothing is left over.
  const Case cases[] = {
      {"no boundary key: all header", {"MOXTVersion: 22", "SkinModelPath: a.smd"}, 3, 0, 0},
      {"header then CombineActName",
       {"CoGfxNum: 0", "CombineActName: a", "EventType: 100", "GfxParamCount: 0"},
       1,
       0,
       4},
      {"header then ScriptCount", {"CoGfxNum: 0", "ScriptCount: 0"}, 1, 0, 2},
      {"parameter lines of arbitrary text belong to the block",
       {"EventType: 100", "GfxParamCount: 2", "EventTypo 100", "::: :", "ScriptCount: 0"},
       0,
       1,
       2},
      {"param count reaching the empty last line", {"EventType: 100", "GfxParamCount: 1"}, 0, 1, 0},
      {"negative param count is zero lines",
       {"EventType: 100", "GfxParamCount: -5", "EventType: 100", "GfxParamCount: 0"},
       0,
       2,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ECM_Doc doc = parse_roundtrip(lines_doc(c.lines));
    EXPECT_EQ(doc.header.size(), c.header);
    EXPECT_EQ(doc.gfx.size(), c.blocks);
    EXPECT_EQ(doc.trailer.size(), c.trailer);
    EcmInfo info = doc.to_info("m.ecm");
    if (c.blocks == 0 && c.trailer == 0) {
      EXPECT_TRUE(info.gfx.empty());
      EXPECT_TRUE(info.act_gfx.empty());
    }
  }
  ECM_Doc params = ECM_Doc::parse(lines_doc(cases[3].lines));
  EXPECT_EQ(params.gfx[0].raw[2], "EventTypo 100\r");
  EXPECT_EQ(params.gfx[0].raw[3], "::: :\r");
}

TEST(Ecm, BrokenBlocksFailWithTheirIndex) {
  // A complete block of two lines. Each copy put in front moves the broken block's zero-based
  // index up by one: ok + ok gives block 2.
  const std::string ok = "EventType: 100\r\nGfxParamCount: 0\r\n";
  struct Case {
    std::string bytes;
    std::string message;
  };
  // A count too large for 64 bits still reads as a number and then runs past the end, so it is
  // reported as a cut-off block, unlike the word two, which is not a number. Parameter lines that
  // look like the start of a block or an action are refused even though the count covers them.
  const Case cases[] = {
      {ok + "EventType: 100\r\nHookName: a\r\nEventType: 100\r\nGfxParamCount: 0\r\n",
       "ECM: GFX-блок 1 без GfxParamCount"},
      {ok + ok + "EventType: 100\r\nHookName: a\r\n", "ECM: GFX-блок 2 оборван"},
      {"EventType: 100\r\nGfxParamCount: 3\r\nx\r\n", "ECM: GFX-блок 0 оборван"},
      {"EventType: 100\r\nGfxParamCount: 99999999999999999999999\r\n", "ECM: GFX-блок 0 оборван"},
      {ok + "EventType: 100\r\nGfxParamCount: 2\r\nx: 1\r\nEventType: 100\r\n",
       "ECM: GfxParam-строки блока 1 выглядят как новый блок"},
      {"EventType: 100\r\nGfxParamCount: 1\r\n CombineActName : a\r\n",
       "ECM: GfxParam-строки блока 0 выглядят как новый блок"},
      {"EventType: 100\r\nGfxParamCount: two\r\n", "invalid literal for int() with base 10: 'two'"},
      {"CoGfxNum: many\r\n", "invalid literal for int() with base 10: 'many'"},
      {"CoGfxNum\r\n", "invalid literal for int() with base 10: ''"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure_of(c.bytes), c.message) << c.bytes;
}

TEST(Ecm, WritesEditedValuesAndKeepsEveryOtherByte) {
  // An undecodable byte (0x80) inside a value, an odd editable line, a file
  // without a final line end.
  std::string bytes;
  for (const char* line :
       {"SkinModelPath: a\x80.smd\r", "CoGfxNum: 1\r", "EventType: 100\r", "FxFilePath: x\x80y.gfx\r",
        "HookName :HH_A\r", "GfxParamCount: 0\r", "CombineActName: \x80\r"})
    bytes += std::string(line) + "\n";
  bytes += "ScriptCount: 0";
  ECM_Doc doc = ECM_Doc::parse(bytes);
  std::string out = doc.serialize();
  // The one line outside the "key: value" form is normalised; all else stays.
  std::string expect = bytes;
  expect.replace(expect.find("HookName :HH_A"), 14, "HookName : HH_A");
  EXPECT_EQ(out, expect);
  // No line end may be added after the last line.
  EXPECT_EQ(out.substr(out.size() - 14), "ScriptCount: 0");

  doc.gfx[0].set("FxFilePath", "新\\效果.gfx");
  // The edit shows in the summary at once, before any writing.
  EXPECT_EQ(doc.to_info("").gfx[0].fx_file, "新\\效果.gfx");
  std::string edited = doc.serialize();
  ECM_Doc again = ECM_Doc::parse(edited);
  EXPECT_EQ(again.to_info("").gfx[0].fx_file, "新\\效果.gfx");
  EXPECT_EQ(again.serialize(), edited);
}

TEST(Ecm, RepeatedKeysLastWinsAtTopLevelFirstWinsInEvents) {
  // The same four lines serve as a top-level block and, after CombineActName, as an event, so the
  // place alone decides which HookName counts.
  std::vector<std::string> block = {"EventType: 100", "HookName: first", "HookName: last",
                                    "GfxParamCount: 0"};
  std::vector<std::string> lines = block;
  lines.push_back("CombineActName: act");
  lines.insert(lines.end(), block.begin(), block.end());
  ECM_Doc doc = ECM_Doc::parse(lines_doc(lines));
  EcmInfo info = doc.to_info("");
  ASSERT_EQ(info.gfx.size(), 1u);
  EXPECT_EQ(info.gfx[0].hook, "last");
  ASSERT_EQ(info.act_gfx.size(), 1u);
  EXPECT_EQ(info.act_gfx[0].block.hook, "first");
  // Outside the promise: both lines of the block now carry the last value.
  std::string out = doc.serialize();
  EXPECT_NE(out.find("HookName: last\r\nHookName: last\r\n"), std::string::npos);
  // One write settles the duplicates: a second pass changes nothing more.
  EXPECT_EQ(ECM_Doc::parse(out).serialize(), out);
}

TEST(Ecm, EventEffectsSkipBrokenEventsAndTrackActions) {
  // Three events survive: before, kept and the second once. Dropped are lost (no GfxParamCount
  // before the next event), the one whose count is x, and the last, whose five parameter lines run
  // past the end.
  std::vector<std::string> lines = {
      "ScriptCount: 0",
      "EventType: 100",
      "FxFilePath: before.gfx",
      "GfxParamCount: 0",  // before any action
      "CombineActName: 攻击",
      "BaseActName: 挥_1",
      "BaseActName: 挥_2",
      "EventType: 100",
      "FxFilePath: lost.gfx",  // no GfxParamCount before the next event
      "EventType: 100",
      "FxFilePath: kept.gfx",
      "StartTime: soon",
      "TimeSpan: long",
      "Once: 01",
      "GfxParamCount: 0",
      "EventType: 100",
      "FxFilePath: once.gfx",
      "Once: 1  ",
      "GfxParamCount: x",  // count not an integer: skipped
      "EventType: 100",
      "FxFilePath: once.gfx",
      "Once: 1  ",
      "TimeSpan: 2e2",
      "GfxParamCount: 1",
      "EventType: 101",
      "EventType: 102",
      "EventType:  101 ",
      "EventType: 1o1",
      "CombineActName: 站立",
      "EventType: 100",
      "GfxParamCount: 5",  // runs past the end
  };
  EcmInfo info = ECM_Doc::parse(lines_doc(lines)).to_info("");
  ASSERT_EQ(info.act_gfx.size(), 3u);
  EXPECT_EQ(info.act_gfx[0].act, "");
  EXPECT_TRUE(info.act_gfx[0].base_acts.empty());
  EXPECT_EQ(info.act_gfx[0].block.fx_file, "before.gfx");
  const ActGfx& kept = info.act_gfx[1];
  EXPECT_EQ(kept.act, "攻击");
  EXPECT_EQ(kept.base_acts, (std::vector<std::string>{"挥_1", "挥_2"}));
  EXPECT_EQ(kept.block.fx_file, "kept.gfx");
  // Unreadable numbers fall back to a start of 0 and a span of -1.
  EXPECT_DOUBLE_EQ(kept.start_ms, 0.0);
  EXPECT_DOUBLE_EQ(kept.span_ms, -1.0);
  // Once is compared as text after trimming: 01 is false, while 1 with trailing blanks is true.
  EXPECT_FALSE(kept.once);
  const ActGfx& once = info.act_gfx[2];
  EXPECT_TRUE(once.once);
  EXPECT_DOUBLE_EQ(once.span_ms, 200.0);
  EXPECT_EQ(once.block.raw.back(), "EventType: 101\r");
  // The 101 swallowed as a parameter line still counts: it is a trailer line.
  EXPECT_EQ(info.sfx_count, 2);
}

TEST(Ecm, SoundCountIgnoresTopLevelBlocks) {
  EcmDesc d;
  EcmBlockDesc sound_block = effect("s.gfx");
  sound_block.values.push_back({"EventType", "101"});
  d.blocks = {sound_block};
  EcmActionDesc a;
  a.name = "a";
  a.sounds = {"x.wav", "y.wav"};
  d.actions = {a};
  EcmInfo info = parse_roundtrip(write_ecm(d)).to_info("");
  EXPECT_EQ(info.gfx.size(), 1u);
  EXPECT_EQ(info.sfx_count, 2);
}

TEST(Ecm, HeaderValueMatchesKeyFollowedByColonOrBlank) {
  ECM_Doc doc = ECM_Doc::parse(
      lines_doc({"SkinModelPathX: no", " SkinModelPath: indented", "SkinModelPath without colon",
                 "SkinModelPath :  dir\\m.smd ", "SkinModelPath: later"}));
  // The first three lines fail on a longer key, an indent and a missing colon. The fourth matches
  // despite the blank before its colon, and the fifth comes too late.
  EXPECT_EQ(doc.header_value("SkinModelPath"), "dir\\m.smd");
  EXPECT_EQ(doc.header_value("OrgColor"), "");
}

// Each test works in a temporary directory named after itself. SetUp clears it first, since an
// aborted run can leave files behind that would change what the lookup finds.
class EcmFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = (std::filesystem::temp_directory_path() /
            ("tessaro_ecm_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())))
               .string();
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

TEST_F(EcmFiles, ManifestIsLookedForBesideTheEcm) {
  EcmInfo info;
  // Just the last part of this path matters, trimmed and given .smd if it has no such extension:
  // Hero.smd beside the ECM. If that is absent, the ECM's own name is tried, here Mage.smd.
  info.skin_model_path = " Models\\Far\\Away\\Hero ";
  std::string ecm = dir_ + "/Mage.ecm";
  EXPECT_EQ(resolve_smd_from_ecm(info, ecm), "");
  auto name = [](const std::string& p) { return path_utf8(fs_path(p).filename()); };
  // A case-insensitive file system answers with the name asked for; elsewhere
  // the case rule gives the name as found on disk.
  write_file(dir_ + "/mage.smd", "x");
  EXPECT_EQ(name(resolve_smd_from_ecm(info, ecm)), fs_case_insensitive() ? "Mage.smd" : "mage.smd");
  write_file(dir_ + "/Hero.smd", "x");
  // mage.smd is still there, so this shows that the name from the document comes first.
  EXPECT_EQ(name(resolve_smd_from_ecm(info, ecm)), "Hero.smd");
  // An extension in capitals is recognised and not added again.
  info.skin_model_path = "a/b/Hero.SMD";
  EXPECT_EQ(name(resolve_smd_from_ecm(info, ecm)), fs_case_insensitive() ? "Hero.SMD" : "Hero.smd");
}

TEST_F(EcmFiles, LoadReadsTheFileAndReportsUnreadableOnes) {
  std::string path = write_file(dir_ + "/demo.ecm", demo_ecm());
  auto [info, doc] = load_ecm(path);
  EXPECT_EQ(info.path, path);
  EXPECT_EQ(info.gfx.size(), 1u);
  EXPECT_EQ(doc.serialize(), demo_ecm());
  EXPECT_THROW(load_ecm(dir_ + "/missing.ecm"), IoError);
}

}  // namespace
}  // namespace tessaro
