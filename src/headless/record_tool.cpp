// `tessaro --record MODEL OUT.gif`: one cycle of an action drawn without a
// window and written through the recorder, as the window records it.
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/repr.h"
#include "headless/offscreen.h"
#include "headless/still.h"
#include "headless/tools.h"
#include "image/recorder.h"
#include "image/recording.h"
#include "platform/fs.h"
#include "platform/lookup.h"
#include "scene/browser.h"

namespace tessaro {
namespace {

constexpr const char* kRecordUsage =
    "usage: tessaro --record MODEL OUT.gif [--action NAME] [--size WxH] [--scale S]\n";

int usage() {
  std::printf("%s", kRecordUsage);
  return 2;
}

}  // namespace

int headless_record(const std::vector<std::string>& args) {
  StillOptions o;
  double scale = 0.5;  // the window's recording scale at start
  std::vector<std::string> paths;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--action" || a == "--size" || a == "--scale") {
      if (i + 1 >= args.size()) return usage();
      const std::string& v = args[++i];
      if (a == "--action") {
        if (v.empty()) return usage();
        o.action = v;
      } else if (a == "--size") {
        const auto s = parse_size(v);
        if (!s) return usage();
        o.width = s->first;
        o.height = s->second;
      } else {
        try {
          size_t n = 0;
          scale = std::stod(v, &n);
          if (n != v.size()) return usage();
        } catch (const std::exception&) {
          return usage();
        }
        if (!(scale >= 0.25 && scale <= 1.0)) return usage();
      }
    } else if (!a.empty() && a[0] == '-') {
      return usage();
    } else {
      paths.push_back(a);
    }
  }
  if (paths.size() != 2) return usage();
  const std::string& model = paths[0];
  const std::string out = absolute_path(paths[1]);
  if (lower_ext(out) != ".gif") {
    std::printf("TESSARO: выходной файл должен быть .gif: '%s'\n", paths[1].c_str());
    return 2;
  }
  const std::string dir = parent_dir(out);
  // The recorder names the file after its stem and never replaces a file:
  // OUT when it is free, else the first free OUT_2.gif, OUT_3.gif, ...
  Recorder rec(make_writer_file, [&](std::string* err) { return prepare_output_dir({dir}, err); });

  std::string error;
  std::unique_ptr<OffscreenContext> ctx = make_offscreen_context(error);
  if (!ctx || !ctx->make_current()) {
    std::printf("TESSARO: нет контекста OpenGL без окна: %s\n", error.c_str());
    return 1;
  }
  try {
    StillRenderer renderer;
    renderer.render_frames(
        model, o,
        [&](const StillInfo&, double frames, double fps) {
          // As the window starts a recording: a whole clip cycle, or one
          // frame at 15 fps without a clip.
          const int total = frames > 0 ? int(std::max(1.0, frames)) : 1;
          rec.start("gif", stem(last_component(out)), total, frames > 0 ? fps : 15.0, scale);
          return rec.total();
        },
        [&](int, RgbaImage&& image) {
          if (!rec.active()) return;
          RgbImage rgb(image.width, image.height);
          for (size_t p = 0, n = size_t(image.width) * size_t(image.height); p < n; ++p)
            for (size_t c = 0; c < 3; ++c) rgb.pixels[p * 3 + c] = image.rgba[p * 4 + c];
          rec.add_frame(std::move(rgb));
        });
  } catch (const std::invalid_argument& e) {
    rec.cancel();
    std::printf("TESSARO: %s\n", e.what());
    return 2;
  } catch (const std::exception& e) {
    rec.cancel();
    std::printf("TESSARO: не загружено '%s': %s\n", model.c_str(), repr_exception(e).c_str());
    return 1;
  }
  ctx->release_current();
  if (rec.active()) rec.fail("запись прервана");
  std::printf("%s\n", record_report_line(rec.result(), rec.done(), rec.error()).c_str());
  return rec.error().empty() && !rec.result().empty() ? 0 : 1;
}

}  // namespace tessaro
