// Interface font, GL-free half.
//
// Sections:
//   candidates    the per-platform font lists
//   glyph ranges  merging
//   info texts
//   font check    the sfnt table directory
//   atlas cache   keyed files with a checksum
#include "ui/fonts.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <initializer_list>

#include "formats/byte_reader.h"
#include "formats/error.h"
#include "formats/pw_str.h"
#include "i18n.h"
#include "platform/desktop_dirs.h"
#include "platform/file_writer.h"
#include "platform/fs.h"
#include "platform/lookup.h"

namespace tessaro {

namespace fs = std::filesystem;

// ---- candidates ---------------------------------------------------------------

std::string own_fonts_dir() { return join_path(exe_dir(), "fonts"); }

namespace {

// Called before the system fonts are added, so a font in the program's own folder wins over an
// installed one.
void add_own(std::vector<FontCandidate>& out, const std::string& own_dir) {
  out.push_back({join_path(own_dir, "NotoSansCJKsc-Regular.otf"), 0});
  out.push_back({join_path(own_dir, "msyh.ttc"), 0});
}

}  // namespace

// The order is the preference, because find_font() takes the first file that exists; the second
// member of an entry is the face index inside the file.
std::vector<FontCandidate> font_candidates_windows(const std::string& own_dir,
                                                   const std::string& windows_fonts) {
  std::vector<FontCandidate> out;
  add_own(out, own_dir);
  for (const char* name : {"msyh.ttc", "msyhl.ttc", "simhei.ttf", "simsun.ttc", "msjh.ttc"})
    out.push_back({join_path(windows_fonts, name), 0});
  // Noto Sans CJK, where it was put into the fonts folder (wine prefixes,
  // systems without the Microsoft CJK fonts): face 2 is Simplified Chinese.
  out.push_back({join_path(windows_fonts, "NotoSansCJK-Regular.ttc"), 2});
  return out;
}

std::vector<FontCandidate> font_candidates_linux(const std::string& own_dir) {
  std::vector<FontCandidate> out;
  add_own(out, own_dir);
  // Noto Sans CJK collections hold JP, KR, SC, TC, HK in that order: face 2
  // is Simplified Chinese, the shapes the game's names are written in.
  const FontCandidate system[] = {
      {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 2},
      {"/usr/share/fonts/opentype/noto/NotoSansCJKsc-Regular.otf", 0},
      {"/usr/share/fonts/noto-cjk/NotoSansCJK-Regular.ttc", 2},
      {"/usr/share/fonts/google-noto-cjk/NotoSansCJK-Regular.ttc", 2},
      {"/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", 0},
      {"/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc", 0},
      {"/usr/share/fonts/wenquanyi/wqy-microhei/wqy-microhei.ttc", 0},
      {"/usr/share/fonts/wqy-microhei/wqy-microhei.ttc", 0},
      {"/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf", 0},
      {"/usr/share/fonts/truetype/droid/DroidSansFallback.ttf", 0},
      {"/usr/share/fonts/google-droid-sans-fonts/DroidSansFallbackFull.ttf", 0},
  };
  out.insert(out.end(), std::begin(system), std::end(system));
  return out;
}

std::vector<FontCandidate> font_candidates() {
  if (fonts_from_windows_folder()) return font_candidates_windows(own_fonts_dir(), windows_fonts_dir());
  return font_candidates_linux(own_fonts_dir());
}

// Symbol fonts form a list of their own; here too the first existing file would win in
// find_font().
std::vector<FontCandidate> icon_font_candidates_windows(const std::string& windows_fonts) {
  return {{join_path(windows_fonts, "seguisym.ttf"), 0}, {join_path(windows_fonts, "DejaVuSans.ttf"), 0}};
}

std::vector<FontCandidate> icon_font_candidates_linux() {
  return {
      {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0},
      {"/usr/share/fonts/dejavu/DejaVuSans.ttf", 0},
      {"/usr/share/fonts/TTF/DejaVuSans.ttf", 0},
      {"/usr/share/fonts/dejavu-sans-fonts/DejaVuSans.ttf", 0},
  };
}

std::vector<FontCandidate> icon_font_candidates() {
  if (fonts_from_windows_folder()) return icon_font_candidates_windows(windows_fonts_dir());
  return icon_font_candidates_linux();
}

// Tests only that a regular file is there, not that it is a usable font; check_font_file() judges
// the contents. An error while asking about a path counts as absent and the search goes on.
std::optional<FontCandidate> find_font(const std::vector<FontCandidate>& candidates) {
  for (const FontCandidate& c : candidates) {
    std::error_code ec;
    if (fs::is_regular_file(fs_path(c.path), ec)) return c;
  }
  return std::nullopt;
}

std::optional<FontCandidate> find_font() { return find_font(font_candidates()); }

// ---- glyph ranges -------------------------------------------------------------

std::vector<uint32_t> merge_glyph_ranges(std::span<const std::span<const uint32_t>> sources) {
  std::vector<uint32_t> out;
  // Drops exact repeats of a pair only. Overlapping pairs both stay: 0x20-0xFF and 0x20-0x7F are
  // kept side by side, while a second 0x20-0xFF is skipped. The first appearance fixes the order
  // of the result.
  auto taken = [&](uint32_t a, uint32_t b) {
    for (size_t i = 0; i + 1 < out.size(); i += 2)
      if (out[i] == a && out[i + 1] == b) return true;
    return false;
  };
  for (std::span<const uint32_t> src : sources) {
    size_t n = src.size();
    // A source may come with or without its closing zero. It is taken off here so that it cannot
    // be paired with a value; a leftover single value is ignored by the loop below.
    if (n > 0 && src[n - 1] == 0) --n;
    for (size_t i = 0; i + 1 < n; i += 2) {
      uint32_t a = src[i], b = src[i + 1];
      // A zero inside a pair would look like the end of the merged list, so such a pair is left
      // out.
      if (a == 0 || b == 0 || taken(a, b)) continue;
      out.push_back(a);
      out.push_back(b);
    }
  }
  out.push_back(0);
  return out;
}

// Joins neighbouring code points into inclusive first-last pairs and closes the list with 0. The
// input must be ascending and free of repeats, since a repeat breaks a run. For example, 0x41,
// 0x42, 0x43, 0x50 gives 0x41, 0x43, 0x50, 0x50, 0.
std::vector<uint32_t> code_point_runs(std::span<const uint32_t> ascending) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < ascending.size();) {
    size_t j = i;
    while (j + 1 < ascending.size() && ascending[j + 1] == ascending[j] + 1) ++j;
    // Zero is the terminator and cannot start a pair. A run 0, 1, 2 is therefore written as 1-2,
    // and a lone 0 yields nothing.
    if (ascending[i] != 0) {
      out.push_back(ascending[i]);
      out.push_back(ascending[j]);
    } else if (j > i) {
      out.push_back(1);
      out.push_back(ascending[j]);
    }
    i = j + 1;
  }
  out.push_back(0);
  return out;
}

// The two sources may share code points, so the joined list is sorted and made unique before
// code_point_runs(), which relies on both.
std::vector<uint32_t> content_glyph_ranges() {
  std::vector<uint32_t> all = gbk_code_points();
  const std::vector<uint32_t> ui = interface_code_points();
  all.insert(all.end(), ui.begin(), ui.end());
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  // Control characters are never drawn.
  all.erase(std::remove_if(all.begin(), all.end(), [](uint32_t c) { return c < 0x20 || c == 0x7F; }),
            all.end());
  return code_point_runs(all);
}

// Collects the interface texts' own characters, Latin-1, Cyrillic and the icons, without the GBK
// set that content_glyph_ranges() adds. The blocks overlap freely, because sorting and removing
// repeats comes afterwards.
std::vector<uint32_t> first_frame_glyph_ranges() {
  std::vector<uint32_t> all = interface_code_points();
  for (uint32_t c = 0x20; c <= 0xFF; ++c) all.push_back(c);
  for (uint32_t c = 0x400; c <= 0x52F; ++c) all.push_back(c);  // Cyrillic and its supplement
  // ICON_RANGES is read as inclusive pairs; the i + 1 bound leaves out a single trailing value
  // such as a terminator.
  for (size_t i = 0; i + 1 < ICON_RANGES.size(); i += 2)
    for (uint32_t c = ICON_RANGES[i]; c <= ICON_RANGES[i + 1]; ++c) all.push_back(c);
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  // 0x7F lies inside the Latin-1 block added above, so it has to be taken out again here.
  all.erase(std::remove_if(all.begin(), all.end(), [](uint32_t c) { return c < 0x20 || c == 0x7F; }),
            all.end());
  return code_point_runs(all);
}

// Expects the closing zero to be present: 5 values are 2 pairs, and a list of just the zero is 0
// pairs.
int range_pair_count(std::span<const uint32_t> ranges) {
  return ranges.empty() ? 0 : int((ranges.size() - 1) / 2);
}

// ---- info texts -----------------------------------------------------------------

std::string font_missing_info() { return "шрифт CJK не найден — UI в Latin-1 (имена CJK = '?')"; }

std::string font_failed_info(const std::string& path, const std::string& error) {
  return "шрифт '" + last_component(path) + "' не загрузился (" + error + ") — дефолт Latin-1";
}

std::string font_loaded_info(const std::string& path, int face, float size_px, int range_pairs) {
  const std::string name = last_component(path);
  const I18nArg args[] = {name, face, double(size_px), range_pairs};
  // When formatting gives no value, the text falls back to the full path without the numbers.
  return format_printf("шрифт: %s (лицо %d, %.0fpx, диапазонов %d)", args).value_or("шрифт: " + path);
}

// ---- font check -----------------------------------------------------------------

namespace {

// Each byte passes through uint8_t first, because a signed char of 0x80 or more would otherwise
// spread its sign over the upper bits. The caller must have checked that four bytes exist at `at`.
uint32_t be32(std::string_view b, size_t at) {
  return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 |
         uint32_t(uint8_t(b[at + 2])) << 8 | uint32_t(uint8_t(b[at + 3]));
}
uint16_t be16(std::string_view b, size_t at) { return uint16_t(uint8_t(b[at]) << 8 | uint8_t(b[at + 1])); }

}  // namespace

// Returns quietly for an acceptable file and throws FormatError otherwise. It checks the header,
// the table directory and the presence of the needed tables, not what the tables contain. Each
// size test comes before the reads that depend on it, so the order of the steps matters.
void check_font_file(std::string_view bytes, int face) {
  if (bytes.size() < 12)
    throw FormatError("файл шрифта слишком короткий (" + std::to_string(bytes.size()) + " байт)");
  size_t offset = 0;
  if (bytes.substr(0, 4) == "ttcf") {
    uint32_t count = be32(bytes, 8);
    // A collection has a 12-byte header and then one 4-byte offset per face. Dividing the space
    // instead of multiplying the count avoids overflow: a 20-byte file has room for (20 - 12) / 4
    // = 2 faces.
    if (count > (bytes.size() - 12) / 4)
      throw FormatError("коллекция шрифтов обрывается: лиц " + std::to_string(count));
    // The negative test must come first, since the cast would turn -1 into a huge index.
    if (face < 0 || uint32_t(face) >= count)
      throw FormatError("в коллекции нет лица " + std::to_string(face) + " (лиц " + std::to_string(count) +
                        ")");
    offset = be32(bytes, 12 + 4 * size_t(face));
  } else if (face != 0) {
    // A plain font file has just face 0, so another index means the candidate list and the file do
    // not match.
    throw FormatError("файл не коллекция — лица " + std::to_string(face) + " нет");
  }
  // The first comparison keeps the subtraction from wrapping when the offset lies past the end.
  // Twelve bytes are needed for the face's own header.
  if (offset > bytes.size() || bytes.size() - offset < 12) throw FormatError("лицо шрифта за концом файла");
  uint32_t version = be32(bytes, offset);
  if (version != 0x00010000 && version != 0x4F54544F /*OTTO*/ && version != 0x74727565 /*true*/)
    throw FormatError("не шрифт TrueType/OpenType");
  uint16_t tables = be16(bytes, offset + 4);
  // Each directory record takes 16 bytes after the 12-byte header, so 10 tables need 160 bytes
  // there.
  if (size_t(tables) * 16 > bytes.size() - offset - 12) throw FormatError("каталог таблиц шрифта обрывается");
  bool has_cmap = false, has_head = false, has_hhea = false, has_hmtx = false, has_glyf = false,
       has_loca = false, has_cff = false;
  for (size_t i = 0; i < tables; ++i) {
    size_t rec = offset + 12 + 16 * i;
    std::string_view tag = bytes.substr(rec, 4);
    // Held in 64 bits so that the sum cannot wrap: 0xFFFFFFF0 + 0x20 would be 0x10 in 32 bits and
    // pass the test. Table positions count from the start of the file, even for a face inside a
    // collection.
    uint64_t at = be32(bytes, rec + 8), len = be32(bytes, rec + 12);
    if (at + len > bytes.size())
      throw FormatError("таблица шрифта '" + std::string(tag) + "' за концом файла");
    // The lengths 54 and 36 are the full sizes of the head and hhea tables; a shorter one is
    // treated as missing.
    has_cmap |= tag == "cmap";
    has_head |= tag == "head" && len >= 54;
    has_hhea |= tag == "hhea" && len >= 36;
    has_hmtx |= tag == "hmtx";
    has_glyf |= tag == "glyf";
    has_loca |= tag == "loca";
    has_cff |= tag == "CFF ";
  }
  // Outlines come either as glyf, which needs loca to find each glyph, or as CFF, which stands
  // alone.
  if (!has_cmap || !has_head || !has_hhea || !has_hmtx || !((has_glyf && has_loca) || has_cff))
    throw FormatError("в шрифте нет нужных таблиц (cmap, head, hhea, hmtx, glyf/CFF)");
}

// ---- atlas cache ------------------------------------------------------------------

namespace {

// A cache file holds the magic, the format number, the key length, the key, the payload length,
// the checksum and the payload. write_font_cache() and read_font_cache() must agree on this order.
constexpr std::string_view CACHE_MAGIC = "TSFA";
// The reader refuses a file with another number, so raise it whenever the layout of the file or of
// the payload changes.
constexpr uint32_t CACHE_FORMAT = 1;
constexpr std::string_view CACHE_PREFIX = "font-";
constexpr std::string_view CACHE_SUFFIX = ".atlas";

// Serves only to derive a short file name from the key. Two keys with the same hash would share a
// name, which does no harm because the reader compares the whole stored key.
uint64_t fnv1a(std::string_view s) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (char c : s) h = (h ^ uint8_t(c)) * 0x100000001b3ull;
  return h;
}

// Filled from the last digit backwards and padded with zeros, so names have a fixed length: 0x1F
// ends in "001f" after twelve more zeros.
std::string hex64(uint64_t v) {
  static const char* digits = "0123456789abcdef";
  std::string out(16, '0');
  for (int i = 15; i >= 0; --i, v >>= 4) out[size_t(i)] = digits[v & 15];
  return out;
}

// Writes the lowest byte first whatever the machine's own order: 0x01020304 becomes 04 03 02 01.
// put_u64() likewise writes the low half first, as read_font_cache() puts it together.
void put_u32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF);
}
void put_u64(std::string& out, uint64_t v) {
  put_u32(out, uint32_t(v));
  put_u32(out, uint32_t(v >> 32));
}

}  // namespace

// Blocks of 32 bytes feed the four lanes and the remaining bytes are mixed in one at a time: 70
// bytes make two blocks and a tail of 6. Changing a constant or a step here turns existing cache
// files into misses.
uint64_t font_cache_checksum(std::string_view bytes) {
  // Four independent lanes keep the multiplier busy; the result only has to
  // catch damage, not resist an attacker.
  uint64_t lane[4] = {0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull,
                      0x27D4EB2F165667C5ull};
  const uint64_t k = 0xFF51AFD7ED558CCDull;
  size_t i = 0;
  for (; i + 32 <= bytes.size(); i += 32) {
    for (int l = 0; l < 4; ++l) {
      uint64_t w;
      // memcpy allows the bytes to lie at an unaligned address.
      std::memcpy(&w, bytes.data() + i + 8 * size_t(l), 8);
      lane[l] = (lane[l] ^ w) * k;
      lane[l] ^= lane[l] >> 31;
    }
  }
  // The different shifts make it matter which lane a value ended up in.
  uint64_t h = lane[0] ^ (lane[1] << 1) ^ (lane[2] << 2) ^ (lane[3] << 3);
  for (; i < bytes.size(); ++i) h = (h ^ uint8_t(bytes[i])) * 0x100000001b3ull;
  h ^= uint64_t(bytes.size());
  h = (h ^ (h >> 33)) * k;
  return h ^ (h >> 33);
}

// Gathers what the cached atlas depends on, so that a change to the font file, face, size, ranges
// or builder leads to a different key. Returns "" when the file's size or time cannot be read, and
// both cache functions refuse an empty key.
std::string font_cache_key(const FontCandidate& font, float size_px, std::span<const uint32_t> ranges,
                           std::string_view builder) {
  std::error_code ec;
  fs::path p = fs_path(font.path);
  auto bytes = fs::file_size(p, ec);
  if (ec) return "";
  auto mtime = fs::last_write_time(p, ec);
  if (ec) return "";
  std::string key = "font=" + path_utf8(fs::absolute(p, ec).lexically_normal());
  key += "\nface=" + std::to_string(font.face);
  key += "\nbytes=" + std::to_string(bytes);
  key += "\nmtime=" + std::to_string(mtime.time_since_epoch().count());
  uint32_t size_bits;
  // The float's bit pattern is used so that sizes differing by less than a printed decimal still
  // get separate keys; 16.0 becomes 1098907648.
  std::memcpy(&size_bits, &size_px, 4);
  key += "\nsize=" + std::to_string(size_bits);
  key += "\nranges=";
  for (uint32_t r : ranges) key += std::to_string(r) + ",";
  key += "\nbuilder=";
  key.append(builder);
  return key;
}

std::string font_cache_path(const std::string& dir, const std::string& key) {
  return join_path(dir, std::string(CACHE_PREFIX) + hex64(fnv1a(key)) + std::string(CACHE_SUFFIX));
}

// Anything unexpected is a miss, never an error, so the caller simply builds the atlas anew. On
// success the blob keeps the whole file and notes where the payload starts, which saves a copy.
std::optional<FontCacheBlob> read_font_cache(const std::string& dir, const std::string& key) {
  if (key.empty()) return std::nullopt;
  FontCacheBlob blob;
  try {
    FileBytes file = read_file_bytes(font_cache_path(dir, key), MAX_ATLAS_CACHE_BYTES);
    blob.bytes = std::move(file.data);
    blob.size = file.size;
  } catch (const std::exception&) {
    return std::nullopt;  // missing, not a regular file, too large, or beyond the memory
  }
  try {
    ByteReader r(std::string_view(blob.bytes.get(), blob.size), "font cache");
    if (r.bytes(4) != CACHE_MAGIC || r.u32() != CACHE_FORMAT) return std::nullopt;
    uint32_t key_len = r.u32();
    // The length is compared first, so a damaged length is rejected before that many bytes are
    // asked for.
    if (key_len != key.size() || r.bytes(key_len) != key) return std::nullopt;
    uint64_t len = r.u32();
    len |= uint64_t(r.u32()) << 32;
    uint64_t sum = r.u32();
    sum |= uint64_t(r.u32()) << 32;
    // The payload must fill the rest of the file exactly; a cut-off file or one with extra bytes
    // is refused before the checksum is computed.
    if (len != r.remaining()) return std::nullopt;
    // Set before payload() is used for the checksum, as the payload starts right after the header
    // just read.
    blob.offset = r.pos();
    if (font_cache_checksum(blob.payload()) != sum) return std::nullopt;
    return blob;
  } catch (const FormatError&) {
    return std::nullopt;
  }
}

// False means that no new cache file was put in place, which costs only the time to build the
// atlas again. A failed clean-up of older atlases still returns true.
bool write_font_cache(const std::string& dir, const std::string& key, std::string_view payload) {
  if (key.empty()) return false;
  std::error_code ec;
  fs::create_directories(fs_path(dir), ec);
  if (ec) return false;
  std::string file;
  try {
    // The fixed fields take 4 + 4 + 4 + 8 + 8 = 28 bytes, so 32 is enough to append without
    // growing the string.
    file.reserve(32 + key.size() + payload.size());
    file.append(CACHE_MAGIC);
    put_u32(file, CACHE_FORMAT);
    put_u32(file, uint32_t(key.size()));
    file.append(key);
    put_u64(file, payload.size());
    put_u64(file, font_cache_checksum(payload));
    file.append(payload);
  } catch (const std::exception&) {
    return false;
  }
  const std::string path = font_cache_path(dir, key);
  // An empty string from replace_file() means success. Older atlases are removed only after this
  // point, so a failed write leaves them alone.
  if (!replace_file(path, file).empty()) return false;
  // One font configuration is in use at a time: atlases of earlier fonts or
  // sizes are only dead weight.
  const std::string name = last_component(path);
  for (auto it = fs::directory_iterator(fs_path(dir), ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    std::string other = path_utf8(it->path().filename());
    // Prefix and suffix must both match, which keeps unrelated files in the folder from being
    // deleted.
    if (other != name && other.starts_with(CACHE_PREFIX) && other.ends_with(CACHE_SUFFIX)) {
      // A separate error code, because the loop stops on `ec` and one file that cannot be removed
      // should not end the clean-up.
      std::error_code rm;
      fs::remove(it->path(), rm);
    }
  }
  return true;
}

// ---- atlas payload --------------------------------------------------------------

namespace {

// Stores the exact bits, so a value comes back from the cache unchanged.
void put_f32(std::string& out, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  put_u32(out, bits);
}

bool finite_all(std::initializer_list<float> values) {
  for (float v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

// Eleven 4-byte fields per glyph: the code point, the flags and nine floats, 44 bytes in all.
// Adding a field means changing this number, the encoder and the parser together.
constexpr uint64_t GLYPH_BYTES = 4 * 11;

}  // namespace

// Writes the fields in the order parse_atlas_payload() reads them; there are no tags, so a change
// on one side needs the same change on the other. It does not check the values, and an atlas
// outside the parser's limits would be written but refused when read.
std::string encode_atlas_payload(const CachedAtlas& a) {
  std::string out;
  out.reserve(64 + a.rects.size() * 16 + a.glyphs.size() * GLYPH_BYTES + a.pixels.size());
  put_u32(out, uint32_t(a.width));
  put_u32(out, uint32_t(a.height));
  put_u32(out, uint32_t(a.configs));
  put_u32(out, uint32_t(a.rects.size()));
  for (const CachedAtlas::Rect& r : a.rects) {
    put_u32(out, r.w);
    put_u32(out, r.h);
    put_u32(out, r.x);
    put_u32(out, r.y);
  }
  put_f32(out, a.font_size);
  put_f32(out, a.ascent);
  put_f32(out, a.descent);
  put_u32(out, uint32_t(a.metrics_surface));
  put_u32(out, uint32_t(a.glyphs.size()));
  for (const CachedAtlas::Glyph& g : a.glyphs) {
    put_u32(out, g.codepoint);
    // Bit 0 is visible and bit 1 is colored, so both together give 3, the highest value the parser
    // accepts.
    put_u32(out, (g.visible ? 1u : 0u) | (g.colored ? 2u : 0u));
    for (float f : {g.advance_x, g.x0, g.y0, g.x1, g.y1, g.u0, g.v0, g.u1, g.v1}) put_f32(out, f);
  }
  out.append(a.pixels);
  return out;
}

// Rebuilds the atlas from a payload and gives nullopt as soon as a value is out of range. The
// checksum shows only that the bytes are as they were written, so the limits are tested here
// before sizes and positions are used.
std::optional<CachedAtlas> parse_atlas_payload(std::string_view payload, uint32_t max_codepoint) {
  try {
    ByteReader r(payload, "font cache");
    CachedAtlas c;
    // Kept in 64 bits so that the comparisons here and the product width * height at the end
    // cannot overflow.
    const uint64_t width = r.u32(), height = r.u32();
    if (width == 0 || height == 0 || width > uint64_t(MAX_ATLAS_SIDE) || height > uint64_t(MAX_ATLAS_SIDE))
      return std::nullopt;
    c.width = int(width);
    c.height = int(height);
    const uint64_t configs = r.u32();
    if (configs == 0 || configs > 0xFFFF) return std::nullopt;
    c.configs = int(configs);
    const uint32_t rects = r.u32();
    // The count is checked against the bytes left before reserve(), so that a wrong count cannot
    // ask for a huge amount of memory.
    if (!r.fits(rects, 16)) return std::nullopt;
    c.rects.reserve(rects);
    for (uint32_t i = 0; i < rects; ++i) {
      // Braces evaluate the reads from left to right, so Rect's members must be declared in the
      // order the encoder writes them: w, h, x, y.
      CachedAtlas::Rect rect{r.u32(), r.u32(), r.u32(), r.u32()};
      if (rect.x > MAX_ATLAS_RECT_POS || rect.y > MAX_ATLAS_RECT_POS) return std::nullopt;
      // The sum is widened because w is unbounded so far: 16 + 0xFFFFFFF0 would wrap to 0 in 32
      // bits. In an atlas 512 wide, x = 500 allows w = 12 but not 13.
      if (uint64_t(rect.x) + rect.w > width || uint64_t(rect.y) + rect.h > height) return std::nullopt;
      c.rects.push_back(rect);
    }
    c.font_size = r.f32();
    c.ascent = r.f32();
    c.descent = r.f32();
    const uint64_t surface = r.u32();
    if (surface > uint64_t(INT32_MAX)) return std::nullopt;
    c.metrics_surface = int(surface);
    // The finite test is needed besides the sign test, because NaN <= 0 is false and would pass.
    if (!finite_all({c.font_size, c.ascent, c.descent}) || c.font_size <= 0) return std::nullopt;
    const uint32_t glyphs = r.u32();
    if (!r.fits(glyphs, GLYPH_BYTES)) return std::nullopt;
    c.glyphs.resize(glyphs);
    for (CachedAtlas::Glyph& g : c.glyphs) {
      g.codepoint = r.u32();
      const uint32_t flags = r.u32();
      if (g.codepoint > max_codepoint || flags > 3) return std::nullopt;
      g.visible = flags & 1;
      g.colored = (flags >> 1) & 1;
      // The same nine fields in the same order as in the encoder; swapping two would still parse
      // but misplace glyphs.
      for (float* f : {&g.advance_x, &g.x0, &g.y0, &g.x1, &g.y1, &g.u0, &g.v0, &g.u1, &g.v1}) *f = r.f32();
      if (!finite_all({g.advance_x, g.x0, g.y0, g.x1, g.y1, g.u0, g.v0, g.u1, g.v1})) return std::nullopt;
      // Texture coordinates are fractions of the atlas and must not run backwards; equal edges are
      // allowed, so a glyph without area passes.
      if (!(0 <= g.u0 && g.u0 <= g.u1 && g.u1 <= 1 && 0 <= g.v0 && g.v0 <= g.v1 && g.v1 <= 1))
        return std::nullopt;
    }
    // One byte per pixel and nothing after them: a 512 x 256 atlas must have exactly 131072 bytes
    // left.
    if (uint64_t(r.remaining()) != width * height) return std::nullopt;
    c.pixels = r.bytes(r.remaining());
    return c;
  } catch (const FormatError&) {
    return std::nullopt;
  }
}

}  // namespace tessaro
