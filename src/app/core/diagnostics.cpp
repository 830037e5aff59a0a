// The open model's diagnostics (see diagnostics.h).
#include "app/core/diagnostics.h"

#include <algorithm>
#include <cstdio>

namespace tessaro {

std::string diagnostics_summary(const std::vector<Diagnostic>& diags) {
  const LevelCounts n = count_levels(diags);
  char buf[160];
  // The fixed text takes 83 bytes in UTF-8 and three 20-digit counts add 60, so 160 bytes hold the
  // longest result.
  std::snprintf(buf, sizeof buf, "TESSARO_SELFTEST: лог модели — записей %zu (ошиб. %zu, пред. %zu).",
                diags.size(), n.error, n.warn);
  return buf;
}

std::string diag_log_text(const std::vector<Diagnostic>& diags) {
  std::string out;
  for (size_t i = 0; i < diags.size(); ++i) {
    if (i) out += '\n';
    out += "[" + level_label(diags[i].level) + "] " + diags[i].text;
  }
  return out;
}

std::vector<const Diagnostic*> diags_by_rank(const std::vector<Diagnostic>& diags) {
  std::vector<const Diagnostic*> out;
  out.reserve(diags.size());
  // The pointers refer into diags, so the result is usable only while that vector lives and is not
  // resized.
  for (const Diagnostic& d : diags) out.push_back(&d);
  // A plain sort could swap entries of equal rank and lose the order in which they were added.
  std::stable_sort(out.begin(), out.end(), [](const Diagnostic* a, const Diagnostic* b) {
    return level_rank(a->level) < level_rank(b->level);
  });
  return out;
}

// 12 entries need 236 pixels; from 13 on the height stays at 240.
float diag_list_height(size_t n) { return std::min(240.0f, 20.0f + 18.0f * float(n)); }

std::array<float, 4> diag_color(Level level) {
  switch (level) {
    case Level::error:
      return {1.0f, 0.42f, 0.38f, 1.0f};
    case Level::warn:
      return {1.0f, 0.8f, 0.3f, 1.0f};
    case Level::info:
      // Info leaves the switch for the final return, which also covers values that match no case.
      break;
  }
  return {0.62f, 0.74f, 0.85f, 1.0f};
}

const char* diag_icon(Level level) {
  switch (level) {
    case Level::error:
      return "✖";
    case Level::warn:
      return "▲";
    case Level::info:
      break;
  }
  return "•";
}

}  // namespace tessaro
