/*
 * Builds font files byte by byte with big-endian numbers, as sfnt requires, and one encoded atlas
 * record. The collection writer calls the single-font writer for each face and passes the position
 * the face will have, because table offsets count from the start of the whole file. That position
 * is advanced by sfnt_size, which must equal the number of bytes write_sfnt puts out.
 */
#include "support/font_writer.h"

#include "support/writer.h"

namespace tessaro::testing {

namespace {

void be32(Bytes& b, uint32_t v) {
  b.u8(uint8_t(v >> 24)).u8(uint8_t(v >> 16)).u8(uint8_t(v >> 8)).u8(uint8_t(v));
}
void be16(Bytes& b, uint16_t v) { b.u8(uint8_t(v >> 8)).u8(uint8_t(v)); }

// A 12-byte header, 16 bytes per directory entry, then the tables without padding. For
// truetype_tables() that is 12 + 96 + 106 = 214.
uint32_t sfnt_size(const FontTables& tables) {
  uint32_t n = 12 + 16 * uint32_t(tables.size());
  for (const auto& t : tables) n += t.second;
  return n;
}

}  // namespace

FontTables truetype_tables() {
  return {{"cmap", 4}, {"head", 54}, {"hhea", 36}, {"hmtx", 4}, {"loca", 4}, {"glyf", 4}};
}

std::string write_sfnt(uint32_t version, const FontTables& tables, uint32_t base) {
  Bytes b;
  be32(b, version);
  be16(b, uint16_t(tables.size()));
  be16(b, 0);
  be16(b, 0);
  be16(b, 0);
  uint32_t at = base + 12 + 16 * uint32_t(tables.size());
  for (const auto& [tag, len] : tables) {
    // A tag needs four characters; a shorter one would shift the rest of the directory.
    b.raw(tag.substr(0, 4));
    be32(b, 0);
    be32(b, at);
    be32(b, len);
    at += len;
  }
  for (const auto& t : tables) b.zeros(t.second);
  return b.data;
}

std::string write_ttc(const std::vector<FontTables>& faces) {
  Bytes head;
  head.raw("ttcf");
  be32(head, 0x00010000);
  be32(head, uint32_t(faces.size()));
  // The first face follows the 12-byte header and one 4-byte offset per face, so with two faces it
  // starts at 20.
  uint32_t at = 12 + 4 * uint32_t(faces.size());
  std::string body;
  for (const FontTables& f : faces) {
    be32(head, at);
    body += write_sfnt(0x00010000, f, at);
    at += sfnt_size(f);
  }
  return head.data + body;
}

std::string atlas_payload(const std::function<void(CachedAtlas&)>& edit) {
  // 2048 bytes, one per pixel of the 64 x 32 size set below; built once and copied into each
  // record.
  static const std::string pixels(64 * 32, '\x80');
  CachedAtlas a;
  a.width = 64;
  a.height = 32;
  a.configs = 1;
  a.rects = {{29, 27, 0, 0}, {2, 2, 30, 0}};
  a.font_size = 16;
  a.ascent = 12;
  a.descent = -4;
  a.metrics_surface = 900;
  for (uint32_t cp : {32u, 65u, 0x4E2Du})
    a.glyphs.push_back({cp, cp != 32, false, 8, 0, 0, 7, 12, 0.5f, 0.0f, 0.6f, 0.4f});
  a.pixels = pixels;
  if (edit) edit(a);
  return encode_atlas_payload(a);
}

}  // namespace tessaro::testing
