// Levels of reported problems (see level.h).
#include "scene/level.h"

#include "platform/lookup.h"

namespace tessaro {

// Info leaves the switch for the final return, which therefore also covers a value outside the
// enumeration.
std::string_view level_name(Level level) {
  switch (level) {
    case Level::error:
      return "error";
    case Level::warn:
      return "warn";
    case Level::info:
      break;
  }
  return "info";
}

std::string level_label(Level level) { return ascii_upper(level_name(level)); }

// A value outside the enumeration changes no counter.
void LevelCounts::add(Level level) {
  switch (level) {
    case Level::error:
      ++error;
      return;
    case Level::warn:
      ++warn;
      return;
    case Level::info:
      ++info;
      return;
  }
}

// Tested from most to least severe; with nothing counted the answer is info.
Level LevelCounts::worst() const {
  if (error) return Level::error;
  if (warn) return Level::warn;
  return Level::info;
}

}  // namespace tessaro
