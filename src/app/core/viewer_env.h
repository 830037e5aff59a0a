// The automation and debugging switches of the viewer, read once at start
// from TESSARO_* environment variables.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessaro {

// The switches. Unset variables keep the defaults below.
struct ViewerEnv {
  int frames = 0;                                   // TESSARO_SELFTEST_FRAMES
  std::string shot;                                 // TESSARO_SELFTEST_SHOT
  bool debug_axes = false;                          // TESSARO_DEBUG_AXES
  std::optional<std::pair<double, double>> angles;  // TESSARO_SELFTEST_ANGLES
  bool effects = true;                              // TESSARO_SELFTEST_EFFECTS
  // TESSARO_SELFTEST_DT: seconds every frame advances the clock by (effects,
  // playback, spin) instead of the measured frame time; a positive number.
  std::optional<double> fixed_dt;
  std::string lang;            // TESSARO_SELFTEST_LANG
  bool open_settings = false;  // TESSARO_SELFTEST_SETTINGS
  bool open_help = false;      // TESSARO_SELFTEST_HELP
  bool open_about = false;     // TESSARO_SELFTEST_ABOUT
  bool provenance = false;     // TESSARO_PROVENANCE
  std::string search;          // TESSARO_SELFTEST_SEARCH
  std::string action;          // TESSARO_SELFTEST_ACTION
  std::string animframe;       // TESSARO_SELFTEST_ANIMFRAME
  std::string drop;            // TESSARO_SELFTEST_DROP
  std::string pan;             // TESSARO_SELFTEST_PAN
  int nav = 0;                 // TESSARO_SELFTEST_NAV
  std::string keys;            // TESSARO_SELFTEST_KEYS
  std::string rec;             // TESSARO_SELFTEST_REC
  std::string log;             // TESSARO_SELFTEST_LOG
  // Lines to print about values that could not be used (not a number, ...).
  std::vector<std::string> notes;
};

using EnvGetter = std::function<std::optional<std::string>(const char*)>;
// Reads every switch through `get` (the process environment by default).
ViewerEnv read_viewer_env(const EnvGetter& get = {});

// A whole number with optional sign and surrounding blanks (the form the
// switches take); nullopt for anything else.
std::optional<long long> env_whole_number(const std::string& text);

}  // namespace tessaro
