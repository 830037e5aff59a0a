// Font-file fixtures: minimal sfnt files and collections whose table
// directories are right, with zero-filled tables.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ui/fonts.h"

namespace tessaro::testing {

using FontTables = std::vector<std::pair<std::string, uint32_t>>;  // tag, length

// The tables a TrueType font needs: cmap, head, hhea, hmtx, loca, glyf.
FontTables truetype_tables();

// One sfnt (version 0x00010000 for TrueType, 'OTTO' for CFF) with the given
// tables; table offsets count from `base`, where the sfnt sits in its file.
std::string write_sfnt(uint32_t version, const FontTables& tables, uint32_t base = 0);

// A 'ttcf' collection holding the given faces in order.
std::string write_ttc(const std::vector<FontTables>& faces);

// A valid atlas cache payload: 64 x 32 pixels, two packed rectangles, three
// glyphs; `edit` may change the record before it is written (its pixels
// stay 64 x 32).
std::string atlas_payload(const std::function<void(CachedAtlas&)>& edit = nullptr);

}  // namespace tessaro::testing
