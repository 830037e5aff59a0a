// `tessaro --render`: one picture of a model as the window shows it, without
// the interface, written as a PNG with the screenshot's text chunks.
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/cli/png_io.h"
#include "app/core/screenshot_texts.h"
#include "formats/repr.h"
#include "headless/offscreen.h"
#include "headless/still.h"
#include "headless/tools.h"
#include "platform/lookup.h"

namespace tessaro {
namespace {

// Picks the headless tool named on the command line and carries out the still-picture one.
// run_headless_tool passes the arguments after the flag to the tool; headless_render turns them
// into StillOptions and two paths, makes an offscreen context current, renders, and writes the
// PNG. Arguments are checked in full before a context is created. The exit code is 2 for bad
// arguments, 1 for a failed context, render or write, and 0 on success.
constexpr const char* kRenderUsage =
    "usage: tessaro --render MODEL OUT.png [--size WxH] [--action NAME] [--frame N] [--angles YAW,PITCH] "
    "[--no-effects]\n";

int usage() {
  std::printf("%s", kRenderUsage);
  return 2;
}

// Accepts an optional minus and decimal digits only, so "+5", " 5" and a lone "-" are refused. The
// limit of 12 characters keeps the value far below the range of long long, so the loop cannot
// overflow.
std::optional<long long> parse_whole(const std::string& s) {
  if (s.empty() || s.size() > 12) return std::nullopt;
  size_t i = s[0] == '-' ? 1 : 0;
  if (i == s.size()) return std::nullopt;
  long long v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    v = v * 10 + (s[i] - '0');
  }
  return s[0] == '-' ? -v : v;
}

std::optional<std::pair<double, double>> parse_angles(const std::string& s) {
  const size_t comma = s.find(',');
  if (comma == std::string::npos) return std::nullopt;
  try {
    size_t n1 = 0, n2 = 0;
    const std::string a = s.substr(0, comma), b = s.substr(comma + 1);
    const double yaw = std::stod(a, &n1), pitch = std::stod(b, &n2);
    // std::stod stops at the first character it cannot use, so the counts must cover the whole
    // text: "30x,5" reads 2 of 3 characters and is refused, as is "1,2,3". It also accepts "inf"
    // and "nan", hence the finite test.
    if (n1 != a.size() || n2 != b.size() || !std::isfinite(yaw) || !std::isfinite(pitch)) return std::nullopt;
    return std::make_pair(yaw, pitch);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

// Splits at the first 'x': "800x600" gives 800 and 600, while "1x2x3" fails because "2x3" is not a
// number. The 1..8192 range is tested before narrowing to int. headless_record uses it too.
std::optional<std::pair<int, int>> parse_size(const std::string& text) {
  const size_t x = text.find('x');
  if (x == std::string::npos) return std::nullopt;
  const auto w = parse_whole(text.substr(0, x)), h = parse_whole(text.substr(x + 1));
  if (!w || !h || *w < 1 || *h < 1 || *w > 8192 || *h > 8192) return std::nullopt;
  return std::make_pair(int(*w), int(*h));
}

int headless_render(const std::vector<std::string>& args) {
  StillOptions o;
  std::vector<std::string> paths;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    if (a == "--no-effects") {
      o.effects = false;
    } else if (a == "--size" || a == "--action" || a == "--frame" || a == "--angles") {
      if (!has_value) return usage();
      // The value is consumed here whatever it starts with, so "--angles -30,10" does not reach
      // the test for unknown options below.
      const std::string& v = args[++i];
      if (a == "--size") {
        const auto s = parse_size(v);
        if (!s) return usage();
        o.width = s->first;
        o.height = s->second;
      } else if (a == "--action") {
        if (v.empty()) return usage();
        o.action = v;
      } else if (a == "--frame") {
        o.frame = parse_whole(v);
        if (!o.frame || *o.frame < 0) return usage();
      } else {
        o.angles = parse_angles(v);
        if (!o.angles) return usage();
      }
    } else if (!a.empty() && a[0] == '-') {
      return usage();
    } else {
      paths.push_back(a);
    }
  }
  if (paths.size() != 2) return usage();
  const std::string& model = paths[0];
  const std::string& out = paths[1];
  if (lower_ext(out) != ".png") {
    std::printf("TESSARO: выходной файл должен быть .png: '%s'\n", out.c_str());
    return 2;
  }
  std::string error;
  std::unique_ptr<OffscreenContext> ctx = make_offscreen_context(error);
  if (!ctx || !ctx->make_current()) {
    std::printf("TESSARO: нет контекста OpenGL без окна: %s\n", error.c_str());
    return 1;
  }
  Still still;
  try {
    // The renderer lives only inside this block, so it is destroyed while the context is still
    // current; the result is declared outside to outlast it.
    StillRenderer renderer;
    still = renderer.render(model, o);
  } catch (const std::invalid_argument& e) {
    std::printf("TESSARO: %s\n", e.what());
    return 2;
  } catch (const std::exception& e) {
    std::printf("TESSARO: не загружено '%s': %s\n", model.c_str(), repr_exception(e).c_str());
    return 1;
  }
  ctx->release_current();
  const std::string err =
      write_png_rgba(out, still.image.width, still.image.height, still.image.rgba.data(), screenshot_texts());
  if (!err.empty()) {
    std::printf("TESSARO: не записано '%s': %s\n", out.c_str(), err.c_str());
    return 1;
  }
  std::printf("TESSARO: %s %dx%d -> %s\n", model.c_str(), still.image.width, still.image.height, out.c_str());
  return 0;
}

// The first tool flag wins and anything before it is ignored; a later flag is passed on as an
// argument. An empty result means that no tool was asked for, as distinct from exit code 0.
std::optional<int> run_headless_tool(const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::vector<std::string> rest(args.begin() + long(i) + 1, args.end());
    if (args[i] == "--render") return headless_render(rest);
    if (args[i] == "--thumbnails") return headless_thumbnails(rest);
    if (args[i] == "--record") return headless_record(rest);
  }
  return std::nullopt;
}

}  // namespace tessaro
