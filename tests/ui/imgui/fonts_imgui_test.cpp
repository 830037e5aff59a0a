// The interface font in a real Dear ImGui atlas (no window needed): the
// glyphs that end up in it, the fallbacks, and the atlas cache.
#include "ui/imgui/fonts_imgui.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>

#include "formats/pw_str.h"
#include "i18n.h"
#include "platform/fs.h"
#include "support/writer.h"

namespace tessaro {
namespace {

namespace fs = std::filesystem;

const char* NOTO = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
const char* DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A Dear ImGui context of its own and a scratch folder per test.
class UiFontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::path(::testing::TempDir()) / (std::string("tessaro_font_") + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fresh_context();
  }
  void TearDown() override {
    finish_ui_font();
    if (ctx_) ImGui::DestroyContext(ctx_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  void fresh_context() {
    if (ctx_) ImGui::DestroyContext(ctx_);
    ctx_ = ImGui::CreateContext();
  }
  ImGuiIO& io() { return ImGui::GetIO(); }
  std::string cache() const { return path_utf8(dir_ / "cache"); }
  UiFont load(const std::vector<FontCandidate>& fonts, std::optional<std::string> cache_dir = std::nullopt,
              std::optional<std::vector<FontCandidate>> icons = std::nullopt) {
    UiFontOptions o;
    o.candidates = fonts;
    o.icon_candidates = icons ? *icons : std::vector<FontCandidate>{{DEJAVU, 0}};
    o.cache_dir = cache_dir ? *cache_dir : cache();
    return load_ui_font(io(), o);
  }
  // The backend's view of the atlas: it must be ready without a rebuild.
  void expect_ready_texture() {
    ImFontAtlas* atlas = io().Fonts;
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    atlas->GetTexDataAsRGBA32(&px, &w, &h);
    ASSERT_NE(px, nullptr);
    EXPECT_GT(w, 0);
    EXPECT_GT(h, 0);
    EXPECT_TRUE(atlas->IsBuilt());
  }
  // Sum of coverage inside a glyph's texture rectangle.
  long coverage(const ImFontGlyph& g) {
    ImFontAtlas* atlas = io().Fonts;
    // Rounded, not truncated: in a tall atlas a float V times the height
    // can land just below the row it names.
    int x0 = int(std::lround(g.U0 * atlas->TexWidth)), x1 = int(std::lround(g.U1 * atlas->TexWidth));
    int y0 = int(std::lround(g.V0 * atlas->TexHeight)), y1 = int(std::lround(g.V1 * atlas->TexHeight));
    long sum = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) sum += atlas->TexPixelsRGBA32[size_t(y) * atlas->TexWidth + x] >> 24;
    return sum;
  }

  fs::path dir_;
  ImGuiContext* ctx_ = nullptr;
};

TEST_F(UiFontTest, NoFontUsesTheDefault) {
  UiFont f = load({{path_utf8(dir_ / "nothing.ttc"), 0}});
  EXPECT_EQ(f.font, nullptr);
  EXPECT_EQ(f.info, "шрифт CJK не найден — UI в Latin-1 (имена CJK = '?')");
  expect_ready_texture();
  EXPECT_EQ(io().Fonts->Fonts.Size, 1);
}

TEST_F(UiFontTest, CorruptFontFallsBackToTheDefault) {
  std::string noto_head;
  if (fs::exists(NOTO)) noto_head = read_file(NOTO).substr(0, 4096);
  struct Case {
    const char* name;
    std::string bytes;
    int face;
  };
  std::string huge_ttc = testing::Bytes().raw("ttcf").u32(0x00010000).data;
  huge_ttc += "\xFF\xFF\xFF\xFF";
  huge_ttc += std::string(8, '\0');
  const Case cases[] = {
      {"empty.ttf", "", 0},
      {"junk.ttf", std::string(5000, '\x5A'), 0},
      {"many_faces.ttc", huge_ttc, 0},
      {"cut.ttc", noto_head, 2},
      {"no_face.otf", testing::Bytes().u32(0x00000100).zeros(8).data, 3},
  };
  for (const Case& c : cases) {
    fresh_context();
    const std::string path = testing::write_file(path_utf8(dir_ / c.name), c.bytes);
    UiFont f = load({{path, c.face}});
    EXPECT_EQ(f.font, nullptr) << c.name;
    EXPECT_EQ(f.info.rfind(std::string("шрифт '") + c.name + "' не загрузился (FormatError(", 0), 0u)
        << f.info;
    EXPECT_TRUE(f.info.ends_with(") — дефолт Latin-1")) << f.info;
    expect_ready_texture();
    EXPECT_EQ(io().Fonts->Fonts.Size, 1) << c.name;
  }
}

TEST_F(UiFontTest, CjkAtlasHoldsRealGlyphsAndIsCached) {
  if (!fs::exists(NOTO)) GTEST_SKIP() << "fonts-noto-cjk is not installed";
  UiFont cold = load({{path_utf8(dir_ / "missing.otf"), 0}, {NOTO, 2}});
  ASSERT_NE(cold.font, nullptr) << cold.info;
  EXPECT_FALSE(cold.from_cache);
  const int pairs = int(build_glyph_ranges(io()).size() - 1) / 2;
  EXPECT_EQ(cold.info,
            "шрифт: NotoSansCJK-Regular.ttc (лицо 2, 18px, диапазонов " + std::to_string(pairs) + ")");
  EXPECT_EQ(cold.font->FontSize, 18.0f);
  expect_ready_texture();
  // Latin, Cyrillic (the block the Chinese ranges lack), the weapon-type
  // ideographs of the game's names, and an arrow icon.
  const ImWchar drawn[] = {'A', 0x0416, 0x0451, 0x5315, 0x6756, 0x4E00, 0x25B2};
  for (ImWchar c : drawn) {
    const ImFontGlyph* g = cold.font->FindGlyphNoFallback(c);
    ASSERT_NE(g, nullptr) << std::hex << c;
    EXPECT_TRUE(g->Visible) << std::hex << c;
    EXPECT_GT(coverage(*g), 255 * 10) << std::hex << c;
  }
  EXPECT_EQ(cold.font->FindGlyphNoFallback(0x0E01), nullptr);  // Thai is not asked for
  // The check and cross marks Noto Sans CJK lacks come from the icon font.
  if (fs::exists(DEJAVU)) {
    for (ImWchar c : {ImWchar(0x2714), ImWchar(0x2716)}) {
      const ImFontGlyph* g = cold.font->FindGlyphNoFallback(c);
      ASSERT_NE(g, nullptr) << std::hex << c;
      EXPECT_GT(coverage(*g), 255 * 10) << std::hex << c;
    }
  }

  // Keep the cold atlas to compare the warm one with.
  const ImFontAtlas* a = io().Fonts;
  const std::vector<unsigned int> cold_pixels(a->TexPixelsRGBA32,
                                              a->TexPixelsRGBA32 + a->TexWidth * a->TexHeight);
  std::vector<ImFontGlyph> cold_glyphs(cold.font->Glyphs.begin(), cold.font->Glyphs.end());
  const float ascent = cold.font->Ascent, descent = cold.font->Descent;
  const ImVec2 white = a->TexUvWhitePixel;
  auto same_atlas = [&](const UiFont& f) {
    const ImFontAtlas* b = io().Fonts;
    ASSERT_EQ(size_t(b->TexWidth) * b->TexHeight, cold_pixels.size());
    // Coverage must match; the colour of fully transparent pixels may not.
    size_t differ = 0;
    for (size_t i = 0; i < cold_pixels.size(); ++i)
      differ += (b->TexPixelsRGBA32[i] >> 24) != (cold_pixels[i] >> 24);
    EXPECT_EQ(differ, 0u);
    ASSERT_EQ(f.font->Glyphs.Size, int(cold_glyphs.size()));
    EXPECT_EQ(std::memcmp(f.font->Glyphs.Data, cold_glyphs.data(), cold_glyphs.size() * sizeof(ImFontGlyph)),
              0);
    EXPECT_EQ(f.font->Ascent, ascent);
    EXPECT_EQ(f.font->Descent, descent);
    EXPECT_EQ(b->TexUvWhitePixel.x, white.x);
    EXPECT_EQ(b->TexUvWhitePixel.y, white.y);
    EXPECT_EQ(f.font->FindGlyph(0x5315)->Codepoint, 0x5315u);
    EXPECT_GT(f.font->GetCharAdvance(0x0416), 0.0f);
  };

  fresh_context();
  UiFont warm = load({{NOTO, 2}});
  EXPECT_TRUE(warm.from_cache);
  EXPECT_EQ(warm.info, cold.info);
  same_atlas(warm);

  // A damaged cache (one flipped byte, then a cut file) is rebuilt silently.
  fs::path file;
  for (const auto& e : fs::directory_iterator(dir_ / "cache")) file = e.path();
  ASSERT_FALSE(file.empty());
  for (int damage = 0; damage < 2; ++damage) {
    std::string bytes = read_file(path_utf8(file));
    if (damage == 0)
      bytes[bytes.size() / 2] ^= 0x40;
    else
      bytes.resize(bytes.size() - 100);
    testing::write_file(path_utf8(file), bytes);
    fresh_context();
    UiFont rebuilt = load({{NOTO, 2}});
    EXPECT_FALSE(rebuilt.from_cache);
    ASSERT_NE(rebuilt.font, nullptr);
    same_atlas(rebuilt);
  }
  fresh_context();
  EXPECT_TRUE(load({{NOTO, 2}}).from_cache);

  // Without a cache folder, or with an unusable one, the font still loads.
  testing::write_file(path_utf8(dir_ / "blocked"), "a file where the folder should be");
  for (const std::string& where : {std::string(""), path_utf8(dir_ / "blocked" / "cache")}) {
    fresh_context();
    UiFont f = load({{NOTO, 2}}, where);
    ASSERT_NE(f.font, nullptr);
    EXPECT_FALSE(f.from_cache);
  }
}

// One frame drawing `text` with whatever atlas is there (no renderer).
void draw_frame(const char* text) {
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(640, 480);
  io.DeltaTime = 1.0f / 60;
  ImGui::NewFrame();
  ImGui::Begin("frame");
  ImGui::TextUnformatted(text);
  ImGui::End();
  ImGui::Render();
}

TEST_F(UiFontTest, BackgroundLoadDrawsAtOnceThenSwapsInTheFullAtlas) {
  if (!fs::exists(NOTO)) GTEST_SKIP() << "fonts-noto-cjk is not installed";
  // The atlas a plain cold load makes, to compare the swapped-in one with.
  const UiFont plain = load({{NOTO, 2}}, std::string());
  ASSERT_NE(plain.font, nullptr);
  const ImFontAtlas* a = io().Fonts;
  std::vector<unsigned char> plain_alpha;
  for (int i = 0; i < a->TexWidth * a->TexHeight; ++i) plain_alpha.push_back(a->TexPixelsRGBA32[i] >> 24);
  const std::vector<ImFontGlyph> plain_glyphs(plain.font->Glyphs.begin(), plain.font->Glyphs.end());

  // An ideograph of the full ranges that no interface text holds.
  const ImWchar rare = 0x9F98;
  const std::vector<uint32_t> ui = interface_code_points();
  ASSERT_EQ(std::find(ui.begin(), ui.end(), uint32_t(rare)), ui.end());

  fresh_context();
  UiFontOptions o;
  o.candidates = std::vector<FontCandidate>{{NOTO, 2}};
  o.icon_candidates = std::vector<FontCandidate>{{DEJAVU, 0}};
  o.cache_dir = cache();
  o.background = true;
  const UiFont first = load_ui_font(io(), o);
  ASSERT_NE(first.font, nullptr) << first.info;
  EXPECT_FALSE(first.from_cache);
  EXPECT_EQ(first.info, plain.info);  // the full range count
  expect_ready_texture();
  for (ImWchar c : {ImWchar('A'), ImWchar(0x0416), ImWchar(0x25B2)})
    EXPECT_NE(first.font->FindGlyphNoFallback(c), nullptr) << std::hex << c;
  EXPECT_EQ(first.font->FindGlyphNoFallback(rare), nullptr);
  EXPECT_LT(first.font->Glyphs.Size * 4, int(plain_glyphs.size()));

  // Frames go on with the small atlas (a missing glyph is the fallback)
  // until the worker, started by the first poll, is done.
  bool swapped = false;
  for (int i = 0; i < 12000 && !swapped; ++i) {
    draw_frame("龘 Ж");
    swapped = poll_ui_font(io());
    if (!swapped) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(swapped);
  EXPECT_FALSE(poll_ui_font(io()));  // once only
  expect_ready_texture();
  const ImFont* full = io().Fonts->Fonts[0];
  ASSERT_NE(full->FindGlyphNoFallback(rare), nullptr);
  ASSERT_EQ(full->Glyphs.Size, int(plain_glyphs.size()));
  EXPECT_EQ(std::memcmp(full->Glyphs.Data, plain_glyphs.data(), plain_glyphs.size() * sizeof(ImFontGlyph)),
            0);
  const ImFontAtlas* b = io().Fonts;
  ASSERT_EQ(size_t(b->TexWidth) * size_t(b->TexHeight), plain_alpha.size());
  size_t differ = 0;
  for (size_t i = 0; i < plain_alpha.size(); ++i) differ += (b->TexPixelsRGBA32[i] >> 24) != plain_alpha[i];
  EXPECT_EQ(differ, 0u);
  draw_frame("龘 Ж");

  // The worker wrote the cache: the next start reads it.
  fresh_context();
  EXPECT_TRUE(load({{NOTO, 2}}).from_cache);
}

TEST_F(UiFontTest, BackgroundLoadWaitedForOrDroppedUnstarted) {
  if (!fs::exists(NOTO)) GTEST_SKIP() << "fonts-noto-cjk is not installed";
  UiFontOptions o;
  o.candidates = std::vector<FontCandidate>{{NOTO, 2}};
  o.cache_dir = std::string();
  o.background = true;
  ASSERT_NE(load_ui_font(io(), o).font, nullptr);
  ASSERT_TRUE(wait_ui_font(io()));
  EXPECT_NE(io().Fonts->Fonts[0]->FindGlyphNoFallback(0x9F98), nullptr);
  EXPECT_FALSE(wait_ui_font(io()));
  // A context closed before the first poll: nothing runs, nothing leaks.
  fresh_context();
  ASSERT_NE(load_ui_font(io(), o).font, nullptr);
  finish_ui_font();
  EXPECT_FALSE(poll_ui_font(io()));
  EXPECT_EQ(io().Fonts->Fonts[0]->FindGlyphNoFallback(0x9F98), nullptr);
}

TEST_F(UiFontTest, BrokenIconFontIsLeftOut) {
  if (!fs::exists(NOTO)) GTEST_SKIP() << "fonts-noto-cjk is not installed";
  const std::string junk = testing::write_file(path_utf8(dir_ / "icons.ttf"), std::string(300, 'j'));
  UiFont f = load({{NOTO, 2}}, std::string(), std::vector<FontCandidate>{{junk, 0}});
  ASSERT_NE(f.font, nullptr) << f.info;
  EXPECT_EQ(io().Fonts->ConfigData.Size, 1);
  EXPECT_NE(f.font->FindGlyphNoFallback(0x5315), nullptr);
  EXPECT_EQ(f.font->FindGlyphNoFallback(0x2714), nullptr);
}

TEST_F(UiFontTest, RebuildAfterACachedLoadRasterisesAgain) {
  if (!fs::exists(NOTO)) GTEST_SKIP() << "fonts-noto-cjk is not installed";
  ASSERT_NE(load({{NOTO, 2}}).font, nullptr);
  fresh_context();
  UiFont warm = load({{NOTO, 2}});
  ASSERT_TRUE(warm.from_cache);
  ImFontAtlas* atlas = io().Fonts;
  atlas->ClearTexData();
  ASSERT_TRUE(atlas->Build());
  for (ImWchar c : {ImWchar(0x6756), ImWchar(fs::exists(DEJAVU) ? 0x2716 : 0x6756)}) {
    const ImFontGlyph* g = atlas->Fonts[0]->FindGlyphNoFallback(c);
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(g->Visible);
  }
}

TEST_F(UiFontTest, GlyphRangesMergeImGuiSources) {
  std::vector<ImWchar> r = build_glyph_ranges(io());
  ASSERT_GE(r.size(), 3u);
  EXPECT_EQ(r.back(), 0);
  EXPECT_EQ(std::count(r.begin(), r.end(), ImWchar(0)), 1);
  EXPECT_EQ(r.size() % 2, 1u);
  auto has = [&](ImWchar a, ImWchar b) {
    for (size_t i = 0; i + 1 < r.size(); i += 2)
      if (r[i] == a && r[i + 1] == b) return true;
    return false;
  };
  EXPECT_TRUE(has(0x0020, 0x00FF));
  EXPECT_TRUE(has(0x0400, 0x052F));
  EXPECT_TRUE(has(0x4E00, 0x9FAF));
  EXPECT_TRUE(has(0x25B2, 0x25BC));
  EXPECT_TRUE(has(0x2714, 0x2716));
  // Latin 32..255 comes from the Chinese set first and is not repeated.
  int latin = 0;
  for (size_t i = 0; i + 1 < r.size(); i += 2) latin += r[i] == 0x20 && r[i + 1] == 0xFF;
  EXPECT_EQ(latin, 1);
}

TEST_F(UiFontTest, GlyphRangesHoldEveryNameCharacterAndEveryInterfaceText) {
  const std::vector<ImWchar> r = build_glyph_ranges(io());
  auto covered = [&](uint32_t c) {
    for (size_t i = 0; i + 1 < r.size(); i += 2)
      if (c >= r[i] && c <= r[i + 1]) return true;
    return false;
  };
  size_t missing = 0;
  for (uint32_t c : gbk_code_points())
    if (c >= 0x20 && c != 0x7F && !covered(c)) ++missing;
  for (uint32_t c : interface_code_points())
    if (c >= 0x20 && !covered(c)) ++missing;
  EXPECT_EQ(missing, 0u);
  // A model named 翅膀Ⅱ→①★ and the View hint's arrows.
  for (uint32_t c : utf8_to_codepoints("翅膀Ⅱ→①★← ─┼ＡＺ")) EXPECT_TRUE(covered(c)) << std::hex << c;
}

}  // namespace
}  // namespace tessaro
