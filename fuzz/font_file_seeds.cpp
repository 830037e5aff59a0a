/*
 * Seeds the font target with both single-font signatures and a three-face collection.
 */
#include "seeds.h"
#include "support/font_writer.h"

using namespace tessaro::testing;

TESSARO_FUZZ_SEEDS(font_file_fuzz) {
  const FontTables cff = {{"cmap", 4}, {"head", 54}, {"hhea", 36}, {"hmtx", 4}, {"CFF ", 8}};
  // 0x4F54544F is "OTTO" in ASCII. The middle face has no tables; the target asks for faces 0, 1
  // and 2.
  return {write_sfnt(0x00010000, truetype_tables()), write_sfnt(0x4F54544F, cff),
          write_ttc({truetype_tables(), {}, truetype_tables()})};
}
