// --simulate FILE.gfx [--element I] [--seed S] [--scale G] [--dt D]
//            [--steps N] [--prewarm SECONDS]
//
// One emitter of an effect document simulated without a window: prewarm
// when asked, then N updates of D seconds, then one JSON object with the
// emitter's capacity, its live count and its snapshot (slot order, float32
// values printed as the shortest decimals that read back the same).
// Exit 1 when the document cannot be read or holds no emitter, 2 for bad
// arguments (an element that is not an emitter included).
#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "app/cli/cli.h"
#include "app/cli/dump.h"
#include "formats/gfx.h"
#include "formats/repr.h"
#include "scene/gfx_sim.h"

namespace tessaro {

namespace {

// Updates one run may ask for, prewarm included.
constexpr double MAX_UPDATES = 1e6;

// Returns the exit code for bad arguments, so that callers can print and leave in one statement.
int simulate_usage(const std::string& why) {
  std::fprintf(stderr,
               "tessaro --simulate: %s\n"
               "usage: tessaro --simulate FILE.gfx [--element I] [--seed S] [--scale G] [--dt D] [--steps N] "
               "[--prewarm SECONDS]\n",
               why.c_str());
  return 2;
}

// The whole string must be consumed, so "0.5x" and an empty string are refused. from_chars also
// accepts "inf" and "nan", hence the isfinite test. It ignores the locale: the decimal separator
// is a point.
std::optional<double> number_arg(const std::string& s) {
  double v = 0;
  auto res = std::from_chars(s.data(), s.data() + s.size(), v);
  if (res.ec != std::errc() || res.ptr != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// "1e3" is refused because parsing stops at the e, and a value too large for long long is refused
// through res.ec. Negative numbers pass here; the caller turns them away.
std::optional<long long> whole_arg(const std::string& s) {
  long long v = 0;
  auto res = std::from_chars(s.data(), s.data() + s.size(), v);
  if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

nlohmann::ordered_json rows(const std::vector<float>& v, size_t width) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  // Whole rows are taken and a shorter tail is left out: seven values at width 3 give two rows.
  // width must be above 0, or the loop would not advance.
  for (size_t i = 0; i + width <= v.size(); i += width) {
    nlohmann::ordered_json row = nlohmann::ordered_json::array();
    for (size_t k = 0; k < width; ++k) row.push_back(shortest(v[i + k]));
    out.push_back(row);
  }
  return out;
}

nlohmann::ordered_json flat(const std::vector<float>& v) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (float f : v) out.push_back(shortest(f));
  return out;
}

}  // namespace

int cli_simulate(const std::vector<std::string>& args) {
  std::string file;
  // Optional, so that --element 0 can be told from no --element at all, which picks the first
  // emitter.
  std::optional<long long> element;
  long long seed = 1234, steps = 1;
  double scale = 1.0, dt = 1.0 / 30.0, prewarm = 0.0;
  bool do_prewarm = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    bool valued = a == "--element" || a == "--seed" || a == "--scale" || a == "--dt" || a == "--steps" ||
                  a == "--prewarm";
    if (valued) {
      if (i + 1 >= args.size()) return simulate_usage(a + " needs a value");
      // The next argument is taken whatever it looks like, so "--scale -1" reads -1 as the value
      // and not as an option.
      const std::string& v = args[++i];
      if (a == "--element" || a == "--seed" || a == "--steps") {
        std::optional<long long> n = whole_arg(v);
        if (!n || *n < 0) return simulate_usage(a + ": not a whole number of 0 or more: " + v);
        if (a == "--element") element = *n;
        if (a == "--seed") {
          // The seed is cast to uint32_t further down; without this limit 4294967296 would run as
          // seed 0 while the output reported the number typed.
          if (*n > (long long)std::numeric_limits<uint32_t>::max())
            return simulate_usage("--seed: above the 32-bit range: " + v);
          seed = *n;
        }
        if (a == "--steps") steps = *n;
      } else {
        std::optional<double> x = number_arg(v);
        if (!x) return simulate_usage(a + ": not a number: " + v);
        if (a == "--scale") scale = *x;
        if (a == "--dt") {
          // dt is the divisor in the prewarm count below, so zero has to be stopped here.
          if (*x <= 0) return simulate_usage("--dt must be above 0: " + v);
          dt = *x;
        }
        if (a == "--prewarm") {
          if (*x < 0) return simulate_usage("--prewarm must be 0 or more: " + v);
          prewarm = *x;
          // Kept apart from the value, so that "--prewarm 0" still calls the prewarm step.
          do_prewarm = true;
        }
      }
    } else if (file.empty() && !a.empty() && a[0] != '-') {
      // The first plain argument is the file; a second one, or an unknown option, falls to the
      // error branch.
      file = a;
    } else {
      return simulate_usage("unexpected argument: " + a);
    }
  }
  if (file.empty()) return simulate_usage("no effect file");
  // Worked out after the loop because --dt may follow --prewarm. Two seconds at a dt of 0.5 count
  // as 4 updates, which are added to steps. The sum is made in doubles, so a huge --steps value
  // cannot overflow it; exactly 1000000 is still allowed.
  double prewarm_updates = do_prewarm ? std::floor(prewarm / dt) : 0.0;
  if (double(steps) + prewarm_updates > MAX_UPDATES)
    return simulate_usage("more than 1000000 updates asked for");

  GfxDoc doc;
  try {
    doc = load_gfx(file);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tessaro --simulate: %s: %s\n", file.c_str(), repr_exception(e).c_str());
    return 1;
  }
  size_t index = 0;
  if (element) {
    // The range test must come before the kind is read, since the index comes straight from the
    // command line.
    if (size_t(*element) >= doc.elements.size())
      return simulate_usage("--element " + std::to_string(*element) + ": the document has " +
                            std::to_string(doc.elements.size()) + " elements");
    index = size_t(*element);
    if (doc.elements[index].kind != "emitter")
      return simulate_usage("--element " + std::to_string(index) + " is not an emitter (" +
                            doc.elements[index].kind + ")");
  } else {
    while (index < doc.elements.size() && doc.elements[index].kind != "emitter") ++index;
    // The search stopped at the end without a match. This is a fact about the document and not
    // about the arguments, so the exit code is 1 and no usage text is printed.
    if (index == doc.elements.size()) {
      std::fprintf(stderr, "tessaro --simulate: %s: no emitter in the document\n", file.c_str());
      return 1;
    }
  }

  EmitterSim sim(doc.elements[index], uint32_t(seed), scale);
  // Prewarm runs before the counted steps and with the same dt, so the steps continue from the
  // prewarmed state.
  if (do_prewarm) sim.prewarm(prewarm, dt);
  // With --steps 0 nothing runs here, and the snapshot shows the state after construction or
  // prewarm.
  for (long long k = 0; k < steps; ++k) sim.update(dt);
  ParticleSnapshot s = sim.snapshot();

  nlohmann::ordered_json j;
  j["element"] = index;
  j["seed"] = seed;
  j["gfx_scale"] = scale;
  j["cap"] = sim.cap();
  j["alive"] = sim.live_count();
  // Positions are three floats to a particle and colours four; sizes and rotations are one each
  // and stay flat lists.
  j["positions"] = rows(s.positions, 3);
  j["colors"] = rows(s.colors, 4);
  j["sizes"] = flat(s.sizes);
  j["rotations"] = flat(s.rotations);
  std::printf("%s\n", j.dump(2).c_str());
  std::fflush(stdout);
  return 0;
}

}  // namespace tessaro
