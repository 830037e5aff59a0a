// The open model's diagnostics: the problems found while loading and drawing
// it, their texts (the self-test summary, the copied log), their order and
// how each level looks in the interface.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "scene/level.h"

namespace tessaro {

struct Diagnostic {
  Level level = Level::info;
  std::string text;
};

// "TESSARO_SELFTEST: лог модели — записей %d (ошиб. %d, пред. %d)."
std::string diagnostics_summary(const std::vector<Diagnostic>& diags);
// "[LEVEL] message" per diagnostic in the order added, joined by line feeds.
std::string diag_log_text(const std::vector<Diagnostic>& diags);
// The diagnostics ordered by rank (errors, warnings, info), equal ranks in
// the order added.
std::vector<const Diagnostic*> diags_by_rank(const std::vector<Diagnostic>& diags);
// Height in pixels of the diagnostics list for n entries: min(240, 20 + 18 n).
float diag_list_height(size_t n);

// RGBA of each level in the interface.
std::array<float, 4> diag_color(Level level);
// "✖", "▲", "•".
const char* diag_icon(Level level);

}  // namespace tessaro
