// The interface font in Dear ImGui's atlas, with the built atlas cached on
// disk: rasterising the whole CJK block takes over a second, reading it back
// a few milliseconds.
//
// Sections:
//   ranges        build_glyph_ranges
//   payload       the cached atlas: layout, writing, reading
//   builders      the cache builder installed in the atlas
//   background    the full atlas rasterised on a worker thread
//   loading       load_ui_font
#include "ui/imgui/fonts_imgui.h"

#include <imgui_internal.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "formats/byte_reader.h"
#include "formats/error.h"
#include "formats/repr.h"
#include "platform/desktop_dirs.h"
#include "platform/fs.h"

namespace tessaro {

// ---- ranges -------------------------------------------------------------------

namespace {

std::vector<uint32_t> widened(const ImWchar* r) {
  std::vector<uint32_t> out;
  if (!r) return out;
  for (; *r; ++r) out.push_back(*r);
  out.push_back(0);
  return out;
}

}  // namespace

std::vector<ImWchar> build_glyph_ranges(ImGuiIO& io) {
  const std::vector<uint32_t> chinese = widened(io.Fonts->GetGlyphRangesChineseFull());
  const std::vector<uint32_t> cyrillic = widened(io.Fonts->GetGlyphRangesCyrillic());
  const std::vector<uint32_t> latin = widened(io.Fonts->GetGlyphRangesDefault());
  const std::vector<uint32_t> content = content_glyph_ranges();
  const std::span<const uint32_t> sources[] = {chinese, cyrillic, latin, ICON_RANGES, content};
  std::vector<ImWchar> out;
  for (uint32_t v : merge_glyph_ranges(sources)) {
    if (v > IM_UNICODE_CODEPOINT_MAX) continue;
    out.push_back(ImWchar(v));
  }
  return out;
}

// ---- payload --------------------------------------------------------------------

namespace {

// Far above any real font (a full CJK collection is about 20 MB) and within
// the atlas's int-sized data length.
constexpr uint64_t MAX_FONT_BYTES = MAX_TEXT_FILE_BYTES;

std::string encode_payload(const ImFontAtlas& atlas, const ImFont& font) {
  CachedAtlas c;
  c.width = atlas.TexWidth;
  c.height = atlas.TexHeight;
  c.configs = atlas.ConfigData.Size;
  for (const ImFontAtlasCustomRect& r : atlas.CustomRects) c.rects.push_back({r.Width, r.Height, r.X, r.Y});
  c.font_size = font.FontSize;
  c.ascent = font.Ascent;
  c.descent = font.Descent;
  c.metrics_surface = font.MetricsTotalSurface;
  c.glyphs.reserve(size_t(font.Glyphs.Size));
  for (const ImFontGlyph& g : font.Glyphs)
    c.glyphs.push_back({g.Codepoint, g.Visible != 0, g.Colored != 0, g.AdvanceX, g.X0, g.Y0, g.X1, g.Y1, g.U0,
                        g.V0, g.U1, g.V1});
  c.pixels = std::string_view(reinterpret_cast<const char*>(atlas.TexPixelsAlpha8),
                              size_t(atlas.TexWidth) * size_t(atlas.TexHeight));
  return encode_atlas_payload(c);
}

std::optional<CachedAtlas> decode_payload(std::string_view payload) {
  return parse_atlas_payload(payload, IM_UNICODE_CODEPOINT_MAX);
}

// Coverage to the RGBA form the OpenGL backend uploads: white, coverage in
// alpha. Sixteen pixels at a time where SSE2 is there (every x86-64).
void expand_alpha(const unsigned char* __restrict src, unsigned int* __restrict dst, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i white = _mm_set1_epi32(0x00FFFFFF);
  for (; i + 16 <= n; i += 16) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    __m128i lo = _mm_unpacklo_epi8(zero, a);  // 16-bit lanes: a << 8
    __m128i hi = _mm_unpackhi_epi8(zero, a);
    __m128i* out = reinterpret_cast<__m128i*>(dst + i);
    _mm_storeu_si128(out + 0, _mm_or_si128(_mm_unpacklo_epi16(zero, lo), white));  // a << 24
    _mm_storeu_si128(out + 1, _mm_or_si128(_mm_unpackhi_epi16(zero, lo), white));
    _mm_storeu_si128(out + 2, _mm_or_si128(_mm_unpacklo_epi16(zero, hi), white));
    _mm_storeu_si128(out + 3, _mm_or_si128(_mm_unpackhi_epi16(zero, hi), white));
  }
#endif
  for (; i < n; ++i) dst[i] = 0x00FFFFFFu | (unsigned int)src[i] << 24;
}

// ---- builders -------------------------------------------------------------------

// State of the cache builder. Everything runs on the interface thread.
struct CacheBuilderState {
  const CachedAtlas* pending = nullptr;  // set only for the duration of one Build()
  // The files of the atlas's font sources, in ConfigData order; their data
  // is left out of the atlas once it is built, and read in again should the
  // atlas ever be rebuilt.
  std::vector<std::string> font_paths;
};

CacheBuilderState& builder_state() {
  static CacheBuilderState s;
  return s;
}

// Stands in for the font's data in the atlas when the glyphs come from the
// cache; never read by a rasteriser (see reload_placeholder_data).
const unsigned char PLACEHOLDER_DATA[4] = {0, 0, 0, 0};

bool apply_cached(ImFontAtlas* atlas, const CachedAtlas& c) {
  if (atlas->Fonts.Size != 1 || atlas->ConfigData.Size != c.configs) return false;
  ImFontAtlasBuildInit(atlas);
  if (atlas->CustomRects.Size != int(c.rects.size())) return false;
  for (int i = 0; i < atlas->CustomRects.Size; ++i) {
    ImFontAtlasCustomRect& r = atlas->CustomRects[i];
    const CachedAtlas::Rect& k = c.rects[size_t(i)];
    if (r.Width != k.w || r.Height != k.h) return false;
    r.X = (unsigned short)k.x;
    r.Y = (unsigned short)k.y;
  }
  atlas->TexID = (ImTextureID) nullptr;
  atlas->ClearTexData();
  atlas->TexWidth = c.width;
  atlas->TexHeight = c.height;
  atlas->TexUvScale = ImVec2(1.0f / float(c.width), 1.0f / float(c.height));
  // Straight to the RGBA form the backend uploads; no 8-bit copy is kept
  // (ImGui draws its cursor and line shapes into whichever form exists).
  atlas->TexPixelsRGBA32 = static_cast<unsigned int*>(IM_ALLOC(c.pixels.size() * 4));
  expand_alpha(reinterpret_cast<const unsigned char*>(c.pixels.data()), atlas->TexPixelsRGBA32,
               c.pixels.size());

  ImFont* font = atlas->Fonts[0];
  for (ImFontConfig& cfg : atlas->ConfigData)
    ImFontAtlasBuildSetupFont(atlas, font, &cfg, c.ascent, c.descent);
  font->FontSize = c.font_size;
  font->Glyphs.reserve(int(c.glyphs.size()));
  for (const CachedAtlas::Glyph& k : c.glyphs) {
    ImFontGlyph g{};
    g.Codepoint = k.codepoint;
    g.Visible = k.visible;
    g.Colored = k.colored;
    g.AdvanceX = k.advance_x;
    g.X0 = k.x0;
    g.Y0 = k.y0;
    g.X1 = k.x1;
    g.Y1 = k.y1;
    g.U0 = k.u0;
    g.V0 = k.v0;
    g.U1 = k.u1;
    g.V1 = k.v1;
    font->Glyphs.push_back(g);
  }
  font->MetricsTotalSurface = c.metrics_surface;
  font->DirtyLookupTables = true;
  ImFontAtlasBuildFinish(atlas);
  atlas->TexReady = true;
  return true;
}

// A rebuild after a cached load: the placeholder must give way to the real
// font data before a rasteriser sees it.
bool reload_placeholder_data(ImFontAtlas* atlas) {
  const std::vector<std::string>& paths = builder_state().font_paths;
  for (int i = 0; i < atlas->ConfigData.Size; ++i) {
    ImFontConfig& cfg = atlas->ConfigData[i];
    if (cfg.FontData != PLACEHOLDER_DATA) continue;
    if (size_t(i) >= paths.size()) return false;
    std::string bytes;
    try {
      bytes = read_file(paths[size_t(i)], MAX_FONT_BYTES);
      check_font_file(bytes, cfg.FontNo);
    } catch (const std::exception&) {
      return false;
    }
    void* data = IM_ALLOC(bytes.size());
    std::memcpy(data, bytes.data(), bytes.size());
    cfg.FontData = data;
    cfg.FontDataSize = int(bytes.size());
    cfg.FontDataOwnedByAtlas = true;
  }
  return true;
}

bool cache_builder_build(ImFontAtlas* atlas) {
  CacheBuilderState& s = builder_state();
  if (s.pending) {
    const CachedAtlas* c = s.pending;
    s.pending = nullptr;
    return apply_cached(atlas, *c);
  }
  if (!reload_placeholder_data(atlas)) return false;
  return ImFontAtlasGetBuilderForStbTruetype()->FontBuilder_Build(atlas);
}

const ImFontBuilderIO CACHE_BUILDER = {cache_builder_build};

// Makes the RGBA pixels of a freshly rasterised atlas, so the backend finds
// them ready instead of converting.
void fill_rgba(ImFontAtlas* atlas) {
  if (!atlas->TexPixelsAlpha8 || atlas->TexPixelsRGBA32) return;
  const size_t n = size_t(atlas->TexWidth) * size_t(atlas->TexHeight);
  auto* dst = static_cast<unsigned int*>(IM_ALLOC(n * 4));
  expand_alpha(atlas->TexPixelsAlpha8, dst, n);
  atlas->TexPixelsRGBA32 = dst;
}

// Whatever besides the font file shapes the built atlas.
std::string builder_identity(const ImFontAtlas& atlas) {
  return std::string("imgui ") + IMGUI_VERSION + " stb_truetype oversample 2x1 flags " +
         std::to_string(atlas.Flags) + " width " + std::to_string(atlas.TexDesiredWidth) + " padding " +
         std::to_string(atlas.TexGlyphPadding) + " glyph " + std::to_string(sizeof(ImFontGlyph)) + " wchar " +
         std::to_string(sizeof(ImWchar));
}

ImFontConfig font_config(int face, float size_px, const ImWchar* ranges) {
  ImFontConfig cfg;
  cfg.FontNo = face;
  cfg.OversampleH = 2;
  cfg.OversampleV = 1;
  cfg.SizePixels = size_px;
  cfg.GlyphRanges = ranges;
  return cfg;
}

// ---- loading --------------------------------------------------------------------

// The ranges live as long as the process: the atlas keeps a pointer to them
// for any later rebuild.
const ImWchar* shared_ranges(ImGuiIO& io) {
  static const std::vector<ImWchar> ranges = build_glyph_ranges(io);
  return ranges.data();
}

const ImWchar* icon_ranges() {
  static const std::vector<ImWchar> ranges(ICON_RANGES.begin(), ICON_RANGES.end());
  return ranges.data();
}

UiFont default_font(ImGuiIO& io, std::string info) {
  UiFont out;
  io.Fonts->AddFontDefault();
  out.info = std::move(info);
  return out;
}

// Reads and checks a font file; throws FormatError or IoError.
std::string read_font(const FontCandidate& font) {
  std::string bytes = read_file(font.path, MAX_FONT_BYTES);
  check_font_file(bytes, font.face);
  return bytes;
}

// The atlas's copy of `bytes` (which the atlas frees).
void* atlas_copy(const std::string& bytes) {
  void* data = IM_ALLOC(bytes.size());
  std::memcpy(data, bytes.data(), bytes.size());
  return data;
}

// Once the glyphs are in the texture the font data (20 MB for a CJK
// collection) is dropped; a rebuild reads the files again.
void drop_font_data(ImFontAtlas* atlas, std::vector<std::string> paths) {
  for (ImFontConfig& cfg : atlas->ConfigData) {
    if (cfg.FontDataOwnedByAtlas && cfg.FontData) IM_FREE(cfg.FontData);
    cfg.FontData = const_cast<unsigned char*>(PLACEHOLDER_DATA);
    cfg.FontDataSize = int(sizeof PLACEHOLDER_DATA);
    cfg.FontDataOwnedByAtlas = false;
  }
  builder_state().font_paths = std::move(paths);
}

// ---- background -------------------------------------------------------------------

// The one background build. load_ui_font prepares `atlas` (its fonts added,
// not built); the first poll starts the worker, so that the first frame has
// the processor to itself. The worker touches only `atlas` and the cache
// file; the interface thread takes `atlas` back after `done`, joining first.
struct BackgroundBuild {
  ImFontAtlas* atlas = nullptr;  // null when there is none, or its build failed
  std::string cache_dir, key;
  std::vector<std::string> paths;
  std::thread worker;
  std::atomic<bool> done{false};
};

BackgroundBuild& background() {
  static BackgroundBuild b;
  return b;
}

// Rasterises the full atlas and stores it in the cache; on the worker thread.
void build_full_atlas(BackgroundBuild* b) {
  ImFontAtlas* atlas = b->atlas;
  if (!atlas->Build()) {
    IM_DELETE(atlas);
    b->atlas = nullptr;
  } else {
    fill_rgba(atlas);
    if (!b->key.empty()) {
      try {
        write_font_cache(b->cache_dir, b->key, encode_payload(*atlas, *atlas->Fonts[0]));
      } catch (const std::exception&) {
        // An unwritable cache only costs the next start its speed.
      }
    }
  }
  b->done.store(true, std::memory_order_release);
}

void start_worker(BackgroundBuild& b) {
  if (b.atlas && !b.worker.joinable() && !b.done.load()) b.worker = std::thread(build_full_atlas, &b);
}

bool swap_in_full_atlas(ImGuiIO& io) {
  BackgroundBuild& b = background();
  if (!b.worker.joinable()) return false;
  b.worker.join();
  b.done.store(false);
  if (!b.atlas) return false;  // the small atlas stays
  ImFontAtlas* old = io.Fonts;
  io.Fonts = b.atlas;
  b.atlas = nullptr;
  io.FontDefault = nullptr;  // a font of the old atlas
  old->Locked = false;
  IM_DELETE(old);
  io.Fonts->FontBuilderIO = &CACHE_BUILDER;  // so that a rebuild reads the dropped files again
  drop_font_data(io.Fonts, std::move(b.paths));
  return true;
}

}  // namespace

bool poll_ui_font(ImGuiIO& io) {
  BackgroundBuild& b = background();
  if (!b.worker.joinable()) {
    start_worker(b);
    return false;
  }
  if (!b.done.load(std::memory_order_acquire)) return false;
  return swap_in_full_atlas(io);
}

bool wait_ui_font(ImGuiIO& io) {
  start_worker(background());
  return swap_in_full_atlas(io);
}

void finish_ui_font() {
  BackgroundBuild& b = background();
  if (b.worker.joinable()) b.worker.join();
  b.done.store(false);
  if (b.atlas) IM_DELETE(b.atlas);
  b.atlas = nullptr;
}

UiFont load_ui_font(ImGuiIO& io, float size_px) {
  UiFontOptions options;
  options.size_px = size_px;
  return load_ui_font(io, options);
}

UiFont load_ui_font(ImGuiIO& io, const UiFontOptions& options) {
  ImFontAtlas* atlas = io.Fonts;
  std::optional<FontCandidate> found, icons;
  try {
    found = options.candidates ? find_font(*options.candidates) : find_font();
    icons = options.icon_candidates ? find_font(*options.icon_candidates) : find_font(icon_font_candidates());
  } catch (const std::exception&) {
    // A font folder that cannot be searched is passed over: without a font
    // the built-in default takes over (its info line says so), without an
    // icon font none is merged.
  }
  if (!found) return default_font(io, font_missing_info());
  // An icon font is only worth merging when it can be read and is a font.
  std::string icon_bytes;
  if (icons) {
    try {
      icon_bytes = read_font(*icons);
    } catch (const std::exception&) {
      icons.reset();
    }
  }

  const ImWchar* ranges = shared_ranges(io);
  std::vector<uint32_t> ranges32;
  for (const ImWchar* r = ranges; *r; ++r) ranges32.push_back(*r);
  ranges32.push_back(0);
  const int pairs = range_pair_count(ranges32);
  const float size_px = options.size_px > 0 ? options.size_px : 18.0f;
  const bool fresh_atlas = atlas->ConfigData.Size == 0 && atlas->Fonts.Size == 0;
  // The CJK atlas would leave about an eighth of a power-of-two height
  // empty; every pixel is converted and uploaded at start-up.
  if (fresh_atlas) atlas->Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
  std::vector<std::string> paths = {found->path};
  if (icons) paths.push_back(icons->path);

  std::string cache_dir;
  try {
    cache_dir = options.cache_dir ? *options.cache_dir : user_cache_dir();
  } catch (const std::exception&) {
    // No cache folder: the atlas is rasterised every start, nothing else.
  }
  std::string key;
  if (!cache_dir.empty() && fresh_atlas) {
    try {
      key = font_cache_key(*found, size_px, ranges32, builder_identity(*atlas));
      if (!key.empty() && icons) {
        std::string icon_key = font_cache_key(*icons, size_px, ICON_RANGES, "merged");
        key = icon_key.empty() ? std::string() : key + "\n" + icon_key;
      }
    } catch (const std::exception&) {
      key.clear();
    }
  }

  // Warm start: the glyphs and pixels come from the cache, the font file is
  // not even read.
  if (!key.empty()) {
    std::optional<FontCacheBlob> blob = read_font_cache(cache_dir, key);
    std::optional<CachedAtlas> cached = blob ? decode_payload(blob->payload()) : std::nullopt;
    if (cached) {
      ImFontConfig cfg = font_config(found->face, size_px, ranges);
      cfg.FontData = const_cast<unsigned char*>(PLACEHOLDER_DATA);
      cfg.FontDataSize = int(sizeof PLACEHOLDER_DATA);
      cfg.FontDataOwnedByAtlas = false;
      ImFont* font = atlas->AddFont(&cfg);
      if (icons) {
        ImFontConfig merge = font_config(icons->face, size_px, icon_ranges());
        merge.MergeMode = true;
        merge.FontData = const_cast<unsigned char*>(PLACEHOLDER_DATA);
        merge.FontDataSize = int(sizeof PLACEHOLDER_DATA);
        merge.FontDataOwnedByAtlas = false;
        atlas->AddFont(&merge);
      }
      // AddFont keeps copies of data it does not own; point them back at the
      // placeholder so a rebuild can recognise them.
      drop_font_data(atlas, paths);
      builder_state().pending = &*cached;
      atlas->FontBuilderIO = &CACHE_BUILDER;
      bool ok = font && atlas->Build();
      builder_state().pending = nullptr;
      if (ok) return {font, font_loaded_info(found->path, found->face, size_px, pairs), true};
      // A cache that does not fit this atlas: start over and rasterise.
      atlas->Clear();
      atlas->FontBuilderIO = nullptr;
      if (fresh_atlas) atlas->Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
    }
  }

  // Cold start: read, check and rasterise the font.
  std::string bytes;
  try {
    bytes = read_font(*found);
  } catch (const std::exception& e) {
    return default_font(io, font_failed_info(found->path, repr_exception(e)));
  }
  if (options.background && fresh_atlas && !background().worker.joinable()) {
    // The full atlas, made and cached on the worker thread, from copies of
    // the font data that only the worker touches.
    auto* full = IM_NEW(ImFontAtlas)();
    full->Flags = atlas->Flags;
    ImFontConfig full_cfg = font_config(found->face, size_px, ranges);
    full_cfg.FontDataOwnedByAtlas = true;
    ImFont* full_font =
        full->AddFontFromMemoryTTF(atlas_copy(bytes), int(bytes.size()), size_px, &full_cfg, ranges);
    if (full_font && icons) {
      ImFontConfig merge = font_config(icons->face, size_px, icon_ranges());
      merge.MergeMode = true;
      merge.FontDataOwnedByAtlas = true;
      full->AddFontFromMemoryTTF(atlas_copy(icon_bytes), int(icon_bytes.size()), size_px, &merge,
                                 icon_ranges());
    }
    if (full_font) {
      BackgroundBuild& b = background();
      finish_ui_font();  // an earlier one never started
      b.atlas = full;
      b.cache_dir = cache_dir;
      b.key = key;
      b.paths = paths;
      // The small atlas for the first frames; its font data is freed with it.
      static const std::vector<ImWchar> first = [] {
        std::vector<ImWchar> out;
        for (uint32_t v : first_frame_glyph_ranges())
          if (v <= IM_UNICODE_CODEPOINT_MAX) out.push_back(ImWchar(v));
        return out;
      }();
      ImFontConfig small_cfg = font_config(found->face, size_px, first.data());
      small_cfg.FontDataOwnedByAtlas = true;
      ImFont* font = atlas->AddFontFromMemoryTTF(atlas_copy(bytes), int(bytes.size()), size_px, &small_cfg,
                                                 first.data());
      if (font && icons) {
        ImFontConfig merge = font_config(icons->face, size_px, icon_ranges());
        merge.MergeMode = true;
        merge.FontDataOwnedByAtlas = true;
        atlas->AddFontFromMemoryTTF(atlas_copy(icon_bytes), int(icon_bytes.size()), size_px, &merge,
                                    icon_ranges());
      }
      if (font && atlas->Build()) {
        fill_rgba(atlas);
        return {font, font_loaded_info(found->path, found->face, size_px, pairs), false};
      }
      // The small atlas failed: wait for the full one instead.
      atlas->Clear();
      if (wait_ui_font(io)) {
        ImFont* f = io.Fonts->Fonts[0];
        return {f, font_loaded_info(found->path, found->face, size_px, pairs), false};
      }
      return default_font(
          io, font_failed_info(found->path, repr_error("FormatError", "шрифт не растеризовался")));
    }
    IM_DELETE(full);
  }
  ImFontConfig cfg = font_config(found->face, size_px, ranges);
  cfg.FontDataOwnedByAtlas = true;
  const int data_size = int(bytes.size());
  void* data = atlas_copy(bytes);
  std::string().swap(bytes);
  ImFont* font = atlas->AddFontFromMemoryTTF(data, data_size, size_px, &cfg, ranges);
  if (font && icons) {
    // Only the marks the main font lacks come from here: merged glyphs never
    // replace ones already taken.
    ImFontConfig merge = font_config(icons->face, size_px, icon_ranges());
    merge.MergeMode = true;
    merge.FontDataOwnedByAtlas = true;
    atlas->AddFontFromMemoryTTF(atlas_copy(icon_bytes), int(icon_bytes.size()), size_px, &merge,
                                icon_ranges());
  }
  atlas->FontBuilderIO = &CACHE_BUILDER;  // rasterises with stb_truetype: nothing is pending
  if (!font || !atlas->Build()) {
    atlas->Clear();
    atlas->FontBuilderIO = nullptr;
    return default_font(io,
                        font_failed_info(found->path, repr_error("FormatError", "шрифт не растеризовался")));
  }
  fill_rgba(atlas);
  if (!key.empty()) {
    try {
      write_font_cache(cache_dir, key, encode_payload(*atlas, *font));
    } catch (const std::exception&) {
      // An unwritable cache only costs the next start its speed.
    }
  }
  if (fresh_atlas) drop_font_data(atlas, paths);
  return {font, font_loaded_info(found->path, found->face, size_px, pairs), false};
}

}  // namespace tessaro
