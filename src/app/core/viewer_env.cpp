// The automation and debugging switches (see viewer_env.h).
#include "app/core/viewer_env.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "formats/doc_text.h"
#include "formats/repr.h"
#include "platform/fs.h"

namespace tessaro {

std::optional<long long> env_whole_number(const std::string& text) {
  const std::optional<int64_t> v = parse_integer(text);
  if (!v) return std::nullopt;
  return static_cast<long long>(*v);
}

namespace {

// A finite decimal number.
std::optional<double> finite_number(const std::string& text) {
  const std::optional<double> v = parse_decimal(text);
  // Infinity and NaN count as unusable too, so angles and time steps taken from here are finite.
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

}  // namespace

ViewerEnv read_viewer_env(const EnvGetter& given) {
  // An empty std::function tests false, which is how the header's default argument selects the
  // process environment.
  EnvGetter get = given ? given : EnvGetter([](const char* name) { return get_env(name); });
  ViewerEnv env;
  // The default stands in only when the getter returns nullopt. A variable it returns as an empty
  // string stays empty, and flag() then reads it as on, since "" is not "0".
  auto text = [&](const char* name, const char* def) { return get(name).value_or(def); };
  // Switches that are on for any value other than their default "0".
  auto flag = [&](const char* name) { return text(name, "0") != "0"; };
  // On text that is not a number `out` keeps the default from ViewerEnv, and the note tells the
  // user why the switch had no effect.
  auto whole = [&](const char* name, int& out) {
    std::string v = text(name, "0");
    auto n = env_whole_number(v);
    if (!n) {
      env.notes.push_back(std::string("TESSARO: ") + name + " не число: " + repr_text(v) + " — пропущено.");
      return;
    }
    // Clamped while still a long long, so the narrowing to int cannot overflow: 5000000000 becomes
    // 1073741824 (1 << 30).
    out = int(std::max<long long>(std::min<long long>(*n, 1 << 30), -(1 << 30)));
  };

  whole("TESSARO_SELFTEST_FRAMES", env.frames);
  env.shot = text("TESSARO_SELFTEST_SHOT", "");
  env.debug_axes = flag("TESSARO_DEBUG_AXES");
  if (std::string a = text("TESSARO_SELFTEST_ANGLES", ""); !a.empty()) {
    // Split at the first comma: "30,-15" gives x = 30 and y = -15. Without a comma both stay empty
    // and the note below is added.
    size_t comma = a.find(',');
    std::optional<double> x, y;
    if (comma != std::string::npos) {
      x = finite_number(a.substr(0, comma));
      y = finite_number(a.substr(comma + 1));
    }
    if (x && y)
      env.angles = std::make_pair(*x, *y);
    else
      env.notes.push_back("TESSARO: TESSARO_SELFTEST_ANGLES не два числа: " + repr_text(a) + " — пропущено.");
  }
  // The opposite default to flag(): effects stay on unless the variable is exactly "0".
  env.effects = text("TESSARO_SELFTEST_EFFECTS", "1") != "0";
  if (std::string d = text("TESSARO_SELFTEST_DT", ""); !d.empty()) {
    std::optional<double> v = finite_number(d);
    // Zero would stop the clock and a negative step would run it backwards, so both leave fixed_dt
    // unset and the measured frame time in use.
    if (v && *v > 0)
      env.fixed_dt = *v;
    else
      env.notes.push_back("TESSARO: TESSARO_SELFTEST_DT не положительное число: " + repr_text(d) +
                          " — пропущено.");
  }
  env.lang = text("TESSARO_SELFTEST_LANG", "");
  env.open_settings = flag("TESSARO_SELFTEST_SETTINGS");
  env.open_help = flag("TESSARO_SELFTEST_HELP");
  env.open_about = flag("TESSARO_SELFTEST_ABOUT");
  env.provenance = flag("TESSARO_PROVENANCE");
  env.search = text("TESSARO_SELFTEST_SEARCH", "");
  env.action = text("TESSARO_SELFTEST_ACTION", "");
  env.animframe = text("TESSARO_SELFTEST_ANIMFRAME", "");
  env.drop = text("TESSARO_SELFTEST_DROP", "");
  env.pan = text("TESSARO_SELFTEST_PAN", "");
  whole("TESSARO_SELFTEST_NAV", env.nav);
  env.keys = text("TESSARO_SELFTEST_KEYS", "");
  env.rec = text("TESSARO_SELFTEST_REC", "");
  env.log = text("TESSARO_SELFTEST_LOG", "");
  return env;
}

}  // namespace tessaro
