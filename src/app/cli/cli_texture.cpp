// `tessaro --texture IN OUT.png` and `--texture IN... --out DIR [--jobs N]`:
// any texture the viewer reads, decoded by the same code as a mesh's
// texture and written as an RGBA PNG; in bulk on N threads of one process.
// An output is replaced only by a complete file (a previous export survives
// a failed one), and an output that is not a regular file is refused.
#include <atomic>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/cli/cli.h"
#include "app/cli/png_io.h"
#include "app/cli/progress.h"
#include "formats/repr.h"
#include "platform/console.h"
#include "platform/fs.h"
#include "platform/lookup.h"
#include "scene/model.h"

namespace tessaro {
namespace {

constexpr const char* kUsage =
    "usage: tessaro --texture IN OUT.png\n"
    "       tessaro --texture IN... --out DIR [--jobs N]\n";

struct Result {
  std::string line;
  bool ok = false;
};

// Decodes `in` and writes `out` with zlib effort `level`.
Result convert(const std::string& in, const std::string& out, int level) {
  Image img;
  try {
    img = load_texture_rgba(in);
  } catch (const std::exception& e) {
    return {"TESSARO: не декодировано '" + in + "': " + repr_exception(e), false};
  }
  const std::string err =
      write_png_rgba(out, img.width, img.height, img.rgba.data(), {}, WriteMode::replace, nullptr, level);
  if (!err.empty()) return {"TESSARO: не записано '" + out + "': " + err, false};
  return {
      "TESSARO: " + in + " " + std::to_string(img.width) + "x" + std::to_string(img.height) + " -> " + out,
      true};
}

bool ends_with_png(const std::string& path) { return lower_ext(path) == ".png"; }

int usage(int rc) {
  std::printf("%s", kUsage);
  return rc;
}

int bulk(const std::vector<std::string>& inputs, const std::string& out_dir, int jobs) {
  // Output names mirror the inputs' names; two inputs that would write one
  // file are refused before anything is written.
  std::vector<std::string> outputs;
  std::map<std::string, std::string> seen;  // output name as the file system compares it -> input
  for (const std::string& in : inputs) {
    const std::string name = stem(last_component(in)) + ".png";
    const std::string key = fs_case_insensitive() ? fold_case(name) : name;
    auto [it, fresh] = seen.emplace(key, in);
    if (!fresh) {
      std::printf("TESSARO: '%s' и '%s' дают один файл '%s'\n", it->second.c_str(), in.c_str(), name.c_str());
      return 2;
    }
    outputs.push_back(join_path(out_dir, name));
  }
  std::error_code ec;
  std::filesystem::create_directories(fs_path(out_dir), ec);
  if (!is_dir(out_dir)) {
    std::printf("TESSARO: не создана папка '%s'\n", out_dir.c_str());
    return 1;
  }
  std::fflush(stdout);
  Progress progress(inputs.size(), stdout, is_terminal(stdout));
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < inputs.size();) {
      const Result r = convert(inputs[i], outputs[i], kPngLevelFast);
      if (!r.ok) failed = true;
      progress.item_done(r.line, !r.ok);
    }
  };
  const size_t n = std::min(size_t(jobs), inputs.size());
  std::vector<std::thread> threads;
  for (size_t t = 1; t < n; ++t) threads.emplace_back(work);
  work();
  for (std::thread& t : threads) t.join();
  progress.finish();
  return failed ? 1 : 0;
}

}  // namespace

int cli_texture(const std::vector<std::string>& args) {
  std::vector<std::string> paths;
  std::string out_dir;
  bool has_out = false;
  int jobs = default_jobs();
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--out" || a == "--jobs") {
      if (i + 1 >= args.size()) return usage(2);
      const std::string& v = args[++i];
      if (a == "--out") {
        if (v.empty()) return usage(2);
        out_dir = v;
        has_out = true;
      } else if ((jobs = parse_jobs(v)) == 0) {
        return usage(2);
      }
    } else if (!a.empty() && a[0] == '-') {
      return usage(2);
    } else {
      paths.push_back(a);
    }
  }
  if (has_out) return paths.empty() ? usage(2) : bulk(paths, out_dir, jobs);
  if (paths.size() != 2) return usage(1);
  // An OUT that is not a .png is a slip (an engine file named second by
  // mistake), never overwritten.
  if (!ends_with_png(paths[1])) {
    std::printf("TESSARO: выходной файл должен быть .png: '%s'\n", paths[1].c_str());
    return 2;
  }
  const Result r = convert(paths[0], paths[1], kPngLevelDefault);
  print_line(r.line);
  return r.ok ? 0 : 1;
}

}  // namespace tessaro
