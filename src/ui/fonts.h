// The interface font, GL-free half: where the font comes from, which code
// points go into the atlas, the texts the viewer prints about it, and the
// on-disk cache of the built atlas. ui/imgui/fonts_imgui.h adds it to Dear ImGui.
//
// Sections:
//   candidates    font_candidates, find_font
//   glyph ranges  ICON_RANGES, merge_glyph_ranges
//   info texts    font_*_info
//   font check    check_font_file
//   atlas cache   font_cache_key, read_font_cache, write_font_cache
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro {

// ---- candidates ---------------------------------------------------------------

// A font file and the face to use inside it (a .ttc holds several).
struct FontCandidate {
  std::string path;
  int face = 0;
  bool operator==(const FontCandidate&) const = default;
};

// The program's own fonts folder: "fonts" beside the executable.
std::string own_fonts_dir();

// Windows: the own folder's NotoSansCJKsc-Regular.otf and msyh.ttc, then
// msyh.ttc, msyhl.ttc, simhei.ttf, simsun.ttc and msjh.ttc of the Windows
// fonts folder, all face 0, and last that folder's NotoSansCJK-Regular.ttc
// at face 2.
std::vector<FontCandidate> font_candidates_windows(const std::string& own_dir,
                                                   const std::string& windows_fonts);
// Linux: the own folder as on Windows, then Noto Sans CJK (its .ttc holds
// Simplified Chinese at face 2), WenQuanYi and Droid Sans Fallback in the
// places Debian, Fedora and Arch install them.
std::vector<FontCandidate> font_candidates_linux(const std::string& own_dir);
// The list for this platform.
std::vector<FontCandidate> font_candidates();

// Fonts that hold the ICON_RANGES marks, for merging the ones the interface
// font lacks (Noto Sans CJK has no check or cross mark): Segoe UI Symbol on
// Windows (then DejaVu Sans, where it was put into the fonts folder),
// DejaVu Sans on Linux.
std::vector<FontCandidate> icon_font_candidates_windows(const std::string& windows_fonts);
std::vector<FontCandidate> icon_font_candidates_linux();
std::vector<FontCandidate> icon_font_candidates();

// The first candidate whose file exists; nullopt when none does.
std::optional<FontCandidate> find_font(const std::vector<FontCandidate>& candidates);
std::optional<FontCandidate> find_font();

// ---- glyph ranges -------------------------------------------------------------

// Arrow triangles and check/cross marks used as icons, 0-terminated.
inline constexpr std::array<uint32_t, 5> ICON_RANGES = {0x25B2, 0x25BC, 0x2714, 0x2716, 0};

// One range list from several: each source loses one trailing 0, is walked
// two values at a time (a trailing odd value is ignored), pairs holding a 0
// and pairs already taken from an earlier source are skipped, the rest are
// appended in order; one 0 ends the result. Overlapping but different pairs
// are all kept.
std::vector<uint32_t> merge_glyph_ranges(std::span<const std::span<const uint32_t>> sources);
// The runs of consecutive code points of an ascending list, as a
// 0-terminated range list.
std::vector<uint32_t> code_point_runs(std::span<const uint32_t> ascending);
// Everything the interface must draw beyond the fixed sources: every
// character an engine name can hold (all of GBK: Roman numerals, arrows,
// enclosed numbers, box drawing, full-width forms, ...) and every character
// of the interface texts. 0-terminated.
std::vector<uint32_t> content_glyph_ranges();

// The characters the first frames draw, for a small atlas made at once
// while the full one is rasterised: Latin-1, Cyrillic, ICON_RANGES and every
// character of the interface texts. 0-terminated, ascending.
std::vector<uint32_t> first_frame_glyph_ranges();

// Number of (first, last) pairs of a 0-terminated range list.
int range_pair_count(std::span<const uint32_t> ranges);

// ---- info texts (printed after "TESSARO:") -------------------------------------

std::string font_missing_info();
// `error` is the failure as printed (repr form).
std::string font_failed_info(const std::string& path, const std::string& error);
std::string font_loaded_info(const std::string& path, int face, float size_px, int range_pairs);

// ---- font check ---------------------------------------------------------------

// Checks that `bytes` is a TrueType/OpenType font (or collection holding
// `face`) whose table directory lies inside the file and holds the tables a
// rasteriser needs. Throws FormatError otherwise. The rasteriser itself
// trusts these structures, so nothing unchecked reaches it.
void check_font_file(std::string_view bytes, int face);

// ---- atlas cache ----------------------------------------------------------------

// Identity of one built atlas: the font file (path, face, byte size and
// modification time), the pixel size, the ranges and `builder` (whatever
// else shapes the result, e.g. the rasteriser's version). Empty when the
// font file cannot be examined.
std::string font_cache_key(const FontCandidate& font, float size_px, std::span<const uint32_t> ranges,
                           std::string_view builder);

// The cache file of `key` inside `dir`.
std::string font_cache_path(const std::string& dir, const std::string& key);

// A cache file read whole; the payload is a view into it.
struct FontCacheBlob {
  std::unique_ptr<char[]> bytes;
  size_t size = 0;
  size_t offset = 0;  // where the payload starts
  std::string_view payload() const { return {bytes.get() + offset, size - offset}; }
};

// The payload stored under `key`, or nullopt when there is none or it is
// stale or damaged (wrong key, wrong length, wrong checksum).
std::optional<FontCacheBlob> read_font_cache(const std::string& dir, const std::string& key);
// Stores `payload` under `key`, replacing any earlier file whole; false when
// the cache cannot be written (which costs only speed).
bool write_font_cache(const std::string& dir, const std::string& key, std::string_view payload);

// 64-bit checksum of the cache payloads.
uint64_t font_cache_checksum(std::string_view bytes);

// What a build leaves in the atlas for one font, as a cache payload holds
// it: the packed positions of the atlas's own rectangles (mouse cursors,
// baked lines), the font's metrics and glyph table, and the 8-bit coverage
// pixels (width * height bytes, top row first).
struct CachedAtlas {
  int width = 0, height = 0;
  int configs = 0;  // font sources merged into the one font
  struct Rect {
    uint32_t w, h, x, y;
  };
  std::vector<Rect> rects;
  float font_size = 0, ascent = 0, descent = 0;
  int metrics_surface = 0;
  struct Glyph {
    uint32_t codepoint = 0;
    bool visible = false, colored = false;
    float advance_x = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0, u0 = 0, v0 = 0, u1 = 0, v1 = 0;
  };
  std::vector<Glyph> glyphs;
  std::string_view pixels;  // borrowed from the payload (or the atlas when encoding)
};

// Largest atlas side a payload may give.
constexpr int MAX_ATLAS_SIDE = 1 << 15;
// Largest packed position: the atlas marks a rectangle that is not packed
// with 0xFFFF.
constexpr uint32_t MAX_ATLAS_RECT_POS = 0xFFFE;

std::string encode_atlas_payload(const CachedAtlas& atlas);
// Parses and checks a payload, every field in 64-bit arithmetic against the
// atlas's size: rectangles inside the atlas at packed positions, finite
// metrics, glyph texture coordinates in order inside [0, 1], code points up
// to `max_codepoint`, exactly width * height pixels. Nullopt on any doubt
// (the cache is then rebuilt).
std::optional<CachedAtlas> parse_atlas_payload(std::string_view payload, uint32_t max_codepoint);

}  // namespace tessaro
