// The automation and debugging switches: read once, parsed leniently.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "app/viewer.h"
#include "formats/repr.h"
#include "platform/fs.h"

namespace tessaro {

namespace {

// Strips spaces, tabs, CR and LF from both ends. Text made up of just these comes back empty,
// which both parsers below reject before converting.
std::string trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// A whole decimal integer with optional sign and surrounding blanks.
std::optional<long long> parse_int(const std::string& text) {
  std::string t = trimmed(text);
  if (t.empty()) return std::nullopt;
  // strtoll leaves errno alone on success, so a stale value would look like an overflow. The end
  // check then refuses a partial parse: "12abc" stops after "12" and gives nullopt.
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(t.c_str(), &end, 10);
  if (errno != 0 || end != t.c_str() + t.size()) return std::nullopt;
  return v;
}

// Same scheme as parse_int, plus a finiteness test, because strtod accepts words such as "inf" and
// "nan" without setting errno.
std::optional<double> parse_double(const std::string& text) {
  std::string t = trimmed(text);
  if (t.empty()) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(t.c_str(), &end);
  if (errno != 0 || end != t.c_str() + t.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace

// An empty `given` falls back to the process environment. Bad values never stop the read: the
// field keeps its default and a note is queued, which App's constructor prints.
ViewerEnv read_viewer_env(const EnvGetter& given) {
  EnvGetter get = given ? given : EnvGetter([](const char* name) { return get_env(name); });
  ViewerEnv env;
  // The default stands in just for an absent variable. One that the getter reports as empty stays
  // empty, so flag() counts it as on.
  auto text = [&](const char* name, const char* def) { return get(name).value_or(def); };
  // Switches that are on for any value other than their default "0".
  auto flag = [&](const char* name) { return text(name, "0") != "0"; };
  // An unset variable reads as "0" and parses normally, while a set but empty one fails to parse
  // and leaves a note with `out` untouched.
  auto whole = [&](const char* name, int& out) {
    std::string v = text(name, "0");
    auto n = parse_int(v);
    if (!n) {
      env.notes.push_back(std::string("TESSARO: ") + name + " не число: " + repr_text(v) + " — пропущено.");
      return;
    }
    // Clamped while still a long long, so the narrowing to int can't overflow: 5000000000 becomes
    // 1073741824.
    out = int(std::max<long long>(std::min<long long>(*n, 1 << 30), -(1 << 30)));
  };

  whole("TESSARO_SELFTEST_FRAMES", env.frames);
  env.shot = text("TESSARO_SELFTEST_SHOT", "");
  env.debug_axes = flag("TESSARO_DEBUG_AXES");
  if (std::string a = text("TESSARO_SELFTEST_ANGLES", ""); !a.empty()) {
    // Split at the first comma; "30, -15" gives 30 and -15, since parse_double trims. "1,2,3"
    // leaves "2,3" as the second half, which fails, and then neither angle is used.
    size_t comma = a.find(',');
    std::optional<double> x, y;
    if (comma != std::string::npos) {
      x = parse_double(a.substr(0, comma));
      y = parse_double(a.substr(comma + 1));
    }
    if (x && y)
      env.angles = std::make_pair(*x, *y);
    else
      env.notes.push_back("TESSARO: TESSARO_SELFTEST_ANGLES не два числа: " + repr_text(a) + " — пропущено.");
  }
  // On by default, unlike the flags around it: nothing but the exact text "0" turns it off.
  env.effects = text("TESSARO_SELFTEST_EFFECTS", "1") != "0";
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
  return env;
}

}  // namespace tessaro
