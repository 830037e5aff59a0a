/*
 * Checks the steps that lead from a list of font files to a ready glyph atlas: choosing the first
 * candidate that exists, checking its tables, merging the glyph ranges, and keeping the built
 * atlas in a cache on disk. The cache key ties an atlas to the font file, face, size, ranges and
 * builder, so a change in one of them must miss the cache. Bad input is expected to give an
 * exception from the font check, and an empty result or false from the cache functions and the
 * atlas parser. Fonts, collections and payloads are built in memory by the support writers, so no
 * installed font is needed.
 */
#include "ui/fonts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>

#include "formats/error.h"
#include "formats/pw_str.h"
#include "i18n.h"
#include "platform/desktop_dirs.h"
#include "platform/env_set.h"
#include "platform/fs.h"
#include "platform/lookup.h"
#include "support/font_writer.h"
#include "support/writer.h"

namespace tessaro {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::FontTables;
using testing::truetype_tables;
using testing::write_sfnt;
using testing::write_ttc;

class FontFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The folder carries the test's name, so tests running side by side do not delete each other's
    // files.
    dir_ = path_utf8(fs::path(::testing::TempDir()) / (std::string("tessaro_fonts_") + info->name()));
    fs::remove_all(fs_path(dir_));
    fs::create_directories(fs_path(dir_));
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(fs_path(dir_), ec);
  }
  std::string dir_;
};

TEST_F(FontFiles, CandidateLists) {
  // "O" and "W" stand for the two folders passed in. The order is the preference, because
  // find_font takes the first file that exists, and the number is the face within a collection.
  const std::vector<FontCandidate> win = font_candidates_windows("O", "W");
  const std::vector<FontCandidate> expect = {
      {join_path("O", "NotoSansCJKsc-Regular.otf"), 0},
      {join_path("O", "msyh.ttc"), 0},
      {join_path("W", "msyh.ttc"), 0},
      {join_path("W", "msyhl.ttc"), 0},
      {join_path("W", "simhei.ttf"), 0},
      {join_path("W", "simsun.ttc"), 0},
      {join_path("W", "msjh.ttc"), 0},
      {join_path("W", "NotoSansCJK-Regular.ttc"), 2},
  };
  EXPECT_EQ(win, expect);

  const std::vector<FontCandidate> lin = font_candidates_linux("O");
  // The checks below index up to lin[2], so a shorter list has to stop the test here.
  ASSERT_GE(lin.size(), 4u);
  EXPECT_EQ(lin[0], expect[0]);
  EXPECT_EQ(lin[1], expect[1]);
  // Noto Sans CJK's collection: Simplified Chinese is face 2.
  EXPECT_EQ(lin[2], (FontCandidate{"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 2}));
  // For the later entries only their presence is checked, so their order may change freely.
  auto listed = [&](std::string_view part) {
    for (const FontCandidate& c : lin)
      if (c.path.find(part) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(listed("wqy-microhei"));
  EXPECT_TRUE(listed("DroidSansFallback"));

  EXPECT_EQ(icon_font_candidates_windows("W"),
            (std::vector<FontCandidate>{{join_path("W", "seguisym.ttf"), 0},
                                        {join_path("W", "DejaVuSans.ttf"), 0}}));
  EXPECT_EQ(icon_font_candidates_linux().front().path, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
}

TEST_F(FontFiles, WindowsFontsFolder) {
  {
    // The inner block ends the first override before the second one starts.
    ScopedEnv w("WINDIR", "D:\\Win");
    EXPECT_EQ(windows_fonts_dir(), "D:\\Win\\Fonts");
  }
  ScopedEnv w("WINDIR", std::nullopt);
  EXPECT_EQ(windows_fonts_dir(), "C:\\Windows\\Fonts");
}

TEST_F(FontFiles, FindFontTakesTheFirstExisting) {
  const std::string a = join_path(dir_, "a.ttc"), b = join_path(dir_, "b.ttf"), c = join_path(dir_, "c.otf");
  testing::write_file(b, "x");
  testing::write_file(c, "x");
  fs::create_directories(fs_path(join_path(dir_, "folder.ttc")));
  // a.ttc does not exist and folder.ttc is a directory, so b wins with its own face number 2; c
  // exists too but comes later.
  EXPECT_EQ(find_font({{a, 1}, {join_path(dir_, "folder.ttc"), 0}, {b, 2}, {c, 0}}), (FontCandidate{b, 2}));
  EXPECT_EQ(find_font({{a, 0}}), std::nullopt);
  EXPECT_EQ(find_font(std::vector<FontCandidate>{}), std::nullopt);
}

TEST(GlyphRanges, MergeRules) {
  using V = std::vector<uint32_t>;
  struct Case {
    const char* name;
    std::vector<V> sources;
    V expect;
  };
  // A list holds inclusive first and last pairs and may end in a 0. One trailing 0 is dropped,
  // then the rest is read in pairs: 0,5,7,0,8,9,0 gives (0,5), (7,0) and (8,9), and the first two
  // go because they contain a zero. 8,9,0,0 leaves 8,9,0, whose odd last 0 is ignored. Only exact
  // repeats are removed, so 32-127 stays beside 32-255.
  const Case cases[] = {
      {"nothing", {}, {0}},
      {"one list", {{32, 255, 0}}, {32, 255, 0}},
      {"no terminator", {{32, 255}}, {32, 255, 0}},
      {"repeat skipped", {{32, 255, 0x400, 0x4FF, 0}, {32, 255, 0}}, {32, 255, 0x400, 0x4FF, 0}},
      {"overlap kept", {{32, 255, 0}, {32, 127, 0}}, {32, 255, 32, 127, 0}},
      {"odd tail ignored", {{32, 255, 300}}, {32, 255, 0}},
      {"pair with zero skipped", {{0, 5, 7, 0, 8, 9, 0}}, {8, 9, 0}},
      {"only one trailing zero dropped", {{8, 9, 0, 0}, {10, 11}}, {8, 9, 10, 11, 0}},
      {"repeat within one list", {{5, 6, 5, 6, 0}}, {5, 6, 0}},
  };
  for (const Case& c : cases) {
    std::vector<std::span<const uint32_t>> spans(c.sources.begin(), c.sources.end());
    EXPECT_EQ(merge_glyph_ranges(spans), c.expect) << c.name;
  }
  // In hex these are the runs 0x25B2-0x25BC and 0x2714-0x2716, whose ends the first-frame test
  // looks up again.
  EXPECT_EQ(ICON_RANGES, (std::array<uint32_t, 5>{9650, 9660, 10004, 10006, 0}));
  const V merged = {1, 2, 3, 4, 0};
  // Five values make two pairs, as the terminator is not counted.
  EXPECT_EQ(range_pair_count(merged), 2);
}

TEST(GlyphRanges, RunsOfCodePointsAndTheContentRanges) {
  const std::vector<uint32_t> cps = {0x41, 0x42, 0x43, 0x2190, 0x2192, 0x2193};
  // 0x41 to 0x43 join into one run, while 0x2190 has no neighbour and becomes a pair with itself.
  EXPECT_EQ(code_point_runs(cps), (std::vector<uint32_t>{0x41, 0x43, 0x2190, 0x2190, 0x2192, 0x2193, 0}));
  EXPECT_EQ(code_point_runs({}), std::vector<uint32_t>{0});
  const std::vector<uint32_t> content = content_glyph_ranges();
  ASSERT_EQ(content.back(), 0u);
  auto covered = [&](uint32_t c) {
    // Stepping by two with i + 1 in bounds stops before the terminating 0, so it is never read as
    // the start of a pair.
    for (size_t i = 0; i + 1 < content.size(); i += 2)
      if (c >= content[i] && c <= content[i + 1]) return true;
    return false;
  };
  // Every character of every interface text (the View hint's arrows
  // among them) and of GBK, but no control character.
  for (uint32_t c : interface_code_points()) EXPECT_EQ(covered(c), c >= 0x20) << std::hex << c;
  for (uint32_t c : gbk_code_points()) EXPECT_EQ(covered(c), c >= 0x20 && c != 0x7F) << std::hex << c;
  // Fixed code points, so that a gap in the lists walked above cannot go unnoticed.
  for (uint32_t c : {0x2190u, 0x2192u, 0x2160u, 0x2460u, 0x2605u, 0x2500u, 0xFF21u, 0x5315u})
    EXPECT_TRUE(covered(c)) << std::hex << c;
  EXPECT_FALSE(covered(0x0E01));  // Thai is neither GBK nor ours
}

TEST(GlyphRanges, FirstFrameRangesAreTheInterfaceAndTheAlphabets) {
  const std::vector<uint32_t> first = first_frame_glyph_ranges();
  ASSERT_EQ(first.back(), 0u);
  auto covered = [&](uint32_t c) {
    for (size_t i = 0; i + 1 < first.size(); i += 2)
      if (c >= first[i] && c <= first[i + 1]) return true;
    return false;
  };
  // Starts at the second run, as the first has none before it. Runs must be in ascending order
  // with at least one code point between them: 10-20 followed by 21-30 would fail, since 21 is not
  // greater than 20 + 1.
  for (size_t i = 2; i + 1 < first.size(); i += 2) EXPECT_GT(first[i], first[i - 1] + 1) << "runs are merged";
  for (uint32_t c : interface_code_points()) EXPECT_EQ(covered(c), c >= 0x20 && c != 0x7F) << std::hex << c;
  for (uint32_t c : {0x20u, 0x41u, 0xE9u, 0xFFu, 0x416u, 0x451u, 0x25B2u, 0x25BCu, 0x2714u, 0x2716u})
    EXPECT_TRUE(covered(c)) << std::hex << c;
  // Not the name characters: those wait for the full atlas.
  for (uint32_t c : {0x1Fu, 0x9F98u, 0xFF21u}) EXPECT_FALSE(covered(c)) << std::hex << c;
  size_t count = 0;
  // Both ends belong to a run, hence the + 1: 0x20-0xFF counts as 224. The limit keeps the atlas
  // of the first frame small.
  for (size_t i = 0; i + 1 < first.size(); i += 2) count += first[i + 1] - first[i] + 1;
  EXPECT_LT(count, 4000u);
}

TEST(FontInfo, Texts) {
  EXPECT_EQ(font_missing_info(), "шрифт CJK не найден — UI в Latin-1 (имена CJK = '?')");
  EXPECT_EQ(font_loaded_info("/usr/share/fonts/NotoSansCJK-Regular.ttc", 2, 18.0f, 12),
            "шрифт: NotoSansCJK-Regular.ttc (лицо 2, 18px, диапазонов 12)");
  // The file name is cut after a backslash on every platform, and a size of 16.5 is shown as 16.
  EXPECT_EQ(font_loaded_info("C:\\Windows\\Fonts\\msyh.ttc", 0, 16.5f, 3),
            "шрифт: msyh.ttc (лицо 0, 16px, диапазонов 3)");
  EXPECT_EQ(font_failed_info("C:\\x\\msyh.ttc", "FormatError('bad')"),
            "шрифт 'msyh.ttc' не загрузился (FormatError('bad')) — дефолт Latin-1");
}

TEST(FontCheck, TableDirectory) {
  const FontTables truetype = truetype_tables();
  const std::string good = write_sfnt(0x00010000, truetype);
  EXPECT_NO_THROW(check_font_file(good, 0));
  const FontTables cff = {{"cmap", 4}, {"head", 54}, {"hhea", 36}, {"hmtx", 4}, {"CFF ", 8}};
  EXPECT_NO_THROW(check_font_file(write_sfnt(0x4F54544F, cff), 0));
  // A collection of two faces: face 0 has no tables, face 1 is complete.
  const std::string collection = write_ttc({{}, truetype});
  // Only the requested face is checked, so the empty face 0 beside it does no harm; the bad cases
  // below ask for that same face and expect a refusal.
  EXPECT_NO_THROW(check_font_file(collection, 1));
  struct Case {
    const char* name;
    std::string bytes;
    int face;
  };
  // Without its last byte, the file ends before the table that its directory still describes.
  std::string cut = good.substr(0, good.size() - 1);
  std::string huge = good;
  // The table count is a big-endian 16-bit number at offset 4, so this sets its low byte. 255
  // records of 16 bytes would take 4080 bytes after the 12-byte header.
  huge[5] = char(0xFF);  // 255 tables announced
  // A single font has only face 0, and a head table must have its full 54 bytes. The last case
  // announces 0x7FFFFFFF faces, whose 4-byte offsets would need almost 8 GiB, so the count has to
  // be compared with the file's size before it is used.
  const Case bad[] = {
      {"empty", "", 0},
      {"short", "OTTO", 0},
      {"not a font", std::string(64, 'x'), 0},
      {"face of a single font", good, 1},
      {"negative face", good, -1},
      {"cut table", cut, 0},
      {"directory too long", huge, 0},
      {"missing tables", write_sfnt(0x00010000, {{"cmap", 4}, {"head", 54}}), 0},
      {"short head",
       write_sfnt(0x00010000, {{"cmap", 4}, {"head", 20}, {"hhea", 36}, {"hmtx", 4}, {"CFF ", 4}}), 0},
      {"collection without that face", collection, 2},
      {"collection face without tables", collection, 0},
      {"collection count too big", Bytes().raw("ttcf").u32(1).u32(0x7FFFFFFF).data, 0},
  };
  for (const Case& c : bad) EXPECT_THROW(check_font_file(c.bytes, c.face), FormatError) << c.name;
}

TEST_F(FontFiles, CacheRoundTripAndRejections) {
  const std::string font = testing::write_file(join_path(dir_, "f.ttc"), "font bytes");
  const std::vector<uint32_t> ranges = {32, 255, 0};
  const std::string key = font_cache_key({font, 2}, 18.0f, ranges, "builder 1");
  ASSERT_FALSE(key.empty());
  // Everything that shapes the atlas is part of the key.
  EXPECT_NE(key, font_cache_key({font, 0}, 18.0f, ranges, "builder 1"));
  EXPECT_NE(key, font_cache_key({font, 2}, 17.0f, ranges, "builder 1"));
  EXPECT_NE(key, font_cache_key({font, 2}, 18.0f, std::vector<uint32_t>{32, 127, 0}, "builder 1"));
  EXPECT_NE(key, font_cache_key({font, 2}, 18.0f, ranges, "builder 2"));
  // A font that cannot be read has no key, and the empty key is refused by write_font_cache at the
  // end of this test.
  EXPECT_EQ(font_cache_key({join_path(dir_, "none.ttc"), 0}, 18.0f, ranges, "b"), "");

  const std::string cache = join_path(dir_, "кэш");
  // The cache folder does not exist yet; reading must report a miss, and the write below has to
  // create the folder.
  EXPECT_FALSE(read_font_cache(cache, key));
  std::string payload(100000, '\0');
  // 7 and 256 share no factor, so the pattern runs through all byte values, zeros and line breaks
  // included, and would show a text-mode write or a cut at a zero.
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = char(i * 7);
  ASSERT_TRUE(write_font_cache(cache, key, payload));
  auto blob = read_font_cache(cache, key);
  ASSERT_TRUE(blob);
  EXPECT_EQ(blob->payload(), payload);
  EXPECT_FALSE(read_font_cache(cache, key + "x"));

  // The font file changes: the old key no longer matches.
  testing::write_file(font, "other font bytes");
  const std::string key2 = font_cache_key({font, 2}, 18.0f, ranges, "builder 1");
  EXPECT_NE(key2, key);
  EXPECT_FALSE(read_font_cache(cache, key2));
  // Writing the new atlas drops the stale one.
  ASSERT_TRUE(write_font_cache(cache, key2, "new"));
  EXPECT_EQ(read_font_cache(cache, key2)->payload(), "new");
  EXPECT_FALSE(fs::exists(fs_path(font_cache_path(cache, key))));

  // Damage of any kind reads as no cache.
  const std::string file = read_file(font_cache_path(cache, key2));
  struct Damage {
    const char* name;
    std::string bytes;
  };
  std::string flipped = file;
  // One changed bit leaves the length as it was, so the contents themselves must be verified.
  flipped.back() ^= 1;
  std::string longer = file + "x";
  std::string magic = file;
  magic[0] = 'X';
  const Damage damages[] = {
      {"flipped payload", flipped},
      {"cut", file.substr(0, file.size() - 1)},
      {"longer", longer},
      {"magic", magic},
      {"empty", ""},
      {"header only", file.substr(0, 12)},
  };
  for (const Damage& d : damages) {
    // Each case is derived from the intact copy read above and replaces the whole file, so damage
    // does not add up from case to case.
    testing::write_file(font_cache_path(cache, key2), d.bytes);
    EXPECT_FALSE(read_font_cache(cache, key2)) << d.name;
  }

  // An unusable cache folder only makes writing fail.
  const std::string blocked = testing::write_file(join_path(dir_, "blocked"), "file");
  EXPECT_FALSE(write_font_cache(join_path(blocked, "cache"), key2, "x"));
  EXPECT_FALSE(write_font_cache(cache, "", "x"));
}

TEST(FontCache, ChecksumSeesEveryByte) {
  std::string a(1000, 'a');
  const uint64_t base = font_cache_checksum(a);
  // These are the first and last bytes, one in the middle, and both sides of a 32-byte boundary.
  // 1000 is 31 blocks of 32 plus 8, so byte 999 also lies in the remainder that a blockwise sum
  // could forget.
  for (size_t i : {size_t(0), size_t(31), size_t(32), size_t(500), size_t(999)}) {
    std::string b = a;
    b[i] ^= 1;
    EXPECT_NE(font_cache_checksum(b), base) << i;
  }
  // The added byte is zero and would not change a plain sum, so the length has to count too.
  EXPECT_NE(font_cache_checksum(a + '\0'), base);
}

TEST(CacheDir, OverrideAndPlatformDefault) {
  {
    ScopedEnv over("TESSARO_CACHE_DIR", "/scratch/cache");
    // The override is taken as it stands, while the platform defaults below get the program's own
    // folder appended.
    EXPECT_EQ(user_cache_dir(), "/scratch/cache");
  }
  // An empty override counts as none.
  ScopedEnv over("TESSARO_CACHE_DIR", "");
  if (fonts_from_windows_folder()) {
    ScopedEnv local("LOCALAPPDATA", "C:\\Users\\Юзер\\AppData\\Local");
    EXPECT_EQ(user_cache_dir(), "C:\\Users\\Юзер\\AppData\\Local\\tessaro\\cache");
  } else {
    {
      ScopedEnv xdg("XDG_CACHE_HOME", "/home/u/.cache-x");
      EXPECT_EQ(user_cache_dir(), "/home/u/.cache-x/tessaro");
    }
    // The XDG rules accept only absolute paths, so both values fall back to .cache in the home
    // folder.
    for (const char* ignored : {"", "relative/cache"}) {
      ScopedEnv xdg("XDG_CACHE_HOME", std::string(ignored));
      EXPECT_EQ(user_cache_dir(), join_path(join_path(home_dir(), ".cache"), "tessaro"));
    }
  }
}

}  // namespace
}  // namespace tessaro

namespace tessaro {
namespace {

using Edit = std::function<void(CachedAtlas&)>;

// A forged cache once aborted every start: a rectangle whose end wrapped in
// 32-bit arithmetic passed the check and the atlas asserted. Every field is
// now checked in 64 bits and any doubt rebuilds the cache.
TEST(AtlasPayload, ForgedFieldsAreRefused) {
  const std::string good = testing::atlas_payload();
  // The second argument is the highest code point the atlas can hold, which is why 0x10000 is
  // refused further down.
  const std::optional<CachedAtlas> back = parse_atlas_payload(good, 0xFFFF);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->rects.size(), 2u);
  EXPECT_EQ(back->glyphs.size(), 3u);
  EXPECT_EQ(back->pixels.size(), 64u * 32u);
  // Encoding what was parsed must give the same bytes, so no field is lost or altered on the way.
  // It also proves the unedited payload valid, so each refusal below is due to its edit.
  EXPECT_EQ(encode_atlas_payload(*back), good);

  struct Case {
    const char* what;
    Edit edit;
  } cases[] = {
      {"rectangle end wraps in 32 bits",
       [](CachedAtlas& a) {
         // 0x20 + 0xFFFFFFF0 is 0x100000010, which 32 bits would cut to 0x10, well inside the
         // atlas width of 64.
         a.rects[1] = {0x20, 2, 0xFFFFFFF0u, 0};
       }},
      {"rectangle past the right edge", [](CachedAtlas& a) { a.rects[1].x = 63; }},
      {"rectangle past the bottom", [](CachedAtlas& a) { a.rects[1].y = 31; }},
      {"rectangle marked unpacked",
       [](CachedAtlas& a) {
         a.rects[1] = {0, 0, 0xFFFF, 0};
       }},
      {"height wraps in 32 bits", [](CachedAtlas& a) { a.rects[0].h = 0xFFFFFFFFu; }},
      {"no font sources", [](CachedAtlas& a) { a.configs = 0; }},
      {"negative font sources", [](CachedAtlas& a) { a.configs = -1; }},
      {"negative surface", [](CachedAtlas& a) { a.metrics_surface = -5; }},
      {"infinite ascent", [](CachedAtlas& a) { a.ascent = INFINITY; }},
      {"texture coordinates reversed", [](CachedAtlas& a) { std::swap(a.glyphs[1].u0, a.glyphs[1].u1); }},
      {"texture coordinate above one", [](CachedAtlas& a) { a.glyphs[2].v1 = 1.5f; }},
      {"NaN advance", [](CachedAtlas& a) { a.glyphs[0].advance_x = NAN; }},
      {"code point beyond the atlas's", [](CachedAtlas& a) { a.glyphs[0].codepoint = 0x10000; }},
      {"wider than the pixels", [](CachedAtlas& a) { a.width = 65; }},
      {"absurd side", [](CachedAtlas& a) { a.width = a.height = 1 << 16; }},
  };
  // Each edit is applied to a payload of its own. Two of them concern the pixel count: a width of
  // 65 needs 65 * 32 = 2080 pixels where 2048 are stored, and a side of 1 << 16 gives 2^32 pixels,
  // which is 0 in 32 bits.
  for (const Case& c : cases)
    EXPECT_FALSE(parse_atlas_payload(testing::atlas_payload(c.edit), 0xFFFF)) << c.what;
  // Cuts the payload at lengths 0, 7, 14 and so on. As 7 is odd, the cuts fall inside 4-byte
  // fields as well as between them.
  for (size_t n = 0; n < good.size(); n += 7)
    EXPECT_FALSE(parse_atlas_payload(good.substr(0, n), 0xFFFF)) << n;
}

}  // namespace
}  // namespace tessaro
