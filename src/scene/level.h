// The level of a reported problem: the model's warnings, the viewer's
// diagnostics and the log share it.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace tessaro {

// In rank order: the most serious first.
enum class Level { error, warn, info };

inline constexpr std::array<Level, 3> LEVELS = {Level::error, Level::warn, Level::info};

// "error", "warn", "info".
std::string_view level_name(Level level);
// The name in capitals ("ERROR", "WARN", "INFO"), as status lines and copied
// logs print it.
std::string level_label(Level level);
// 0 error, 1 warn, 2 info: sorting by rank puts the most serious first.
constexpr int level_rank(Level level) { return static_cast<int>(level); }

// How many records there are of each level.
struct LevelCounts {
  std::size_t error = 0;
  std::size_t warn = 0;
  std::size_t info = 0;

  void add(Level level);
  std::size_t total() const { return error + warn + info; }
  // The most serious level present; info when there is none.
  Level worst() const;
};

// The counts of any records that carry a `level` member.
template <class Records>
LevelCounts count_levels(const Records& records) {
  LevelCounts counts;
  for (const auto& r : records) counts.add(r.level);
  return counts;
}

}  // namespace tessaro
