// The tools' dispatch (see cli.h).
#include "app/cli/cli.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "brand.h"

namespace tessaro {
namespace {

struct Tool {
  const char* option;
  int (*run)(const std::vector<std::string>&);
};

// Options handled before anything of the viewer's start-up.
// One option a line.
// clang-format off
const Tool kTools[] = {
    {"--help", nullptr},
    {"--version", cli_version},
    {"--dump", cli_dump},
    {"--info", cli_info},
    {"--texture", cli_texture},
    {"--roundtrip", cli_roundtrip},
    {"--card", cli_card},
    {"--simulate", cli_simulate},
    {"--effects", cli_effects},
};
// clang-format on

void print_usage(FILE* to) {
  std::fprintf(to,
               "usage: tessaro [MODEL]\n"
               "       MODEL: Путь к модели: .ecm / .smd / .ski\n"
               "       tessaro --dump FILE [--skeleton BON] [--frame N] [--full]\n"
               "       tessaro --info [--json] PATH...\n"
               "       tessaro --texture IN OUT.png\n"
               "       tessaro --texture IN... --out DIR [--jobs N]\n"
               "       tessaro --roundtrip FILE.ecm > OUT\n"
               "       tessaro --card [--lang ru|en] PATH\n"
               "       tessaro --simulate FILE.gfx [--element I] [--seed S] [--scale G] [--dt D] [--steps N] "
               "[--prewarm SECONDS]\n"
               "       tessaro --effects MODEL [--action NAME] [--time SECONDS] [--dt D]\n"
               "       tessaro --render MODEL OUT.png [--size WxH] [--action NAME] [--frame N] "
               "[--angles YAW,PITCH] [--no-effects]\n"
               "       tessaro --record MODEL OUT.gif [--action NAME] [--size WxH] [--scale S]\n"
               "       tessaro --thumbnails ROOT OUTDIR [--size WxH] [--jobs N]\n"
               "       tessaro --version\n"
               "       tessaro --help\n");
}

// Standard output as a tool leaves it: every write and the final flush
// must have gone through (a full disk, a closed pipe, /dev/full). Prints
// the failure on standard error; true when there was one.
bool report_stdout_failure() {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  const int e = errno;
  if (flushed && !std::ferror(stdout)) return false;
  // A write that failed earlier left only the stream's error flag.
  if (!flushed && e)
    std::fprintf(stderr, "TESSARO: стандартный вывод не записан: [Errno %d] %s\n", e, std::strerror(e));
  else
    std::fprintf(stderr, "TESSARO: стандартный вывод не записан\n");
  return true;
}

}  // namespace

std::optional<int> run_tool(const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    for (const Tool& tool : kTools) {
      if (args[i] != tool.option) continue;
      if (!tool.run) {
        print_usage(stdout);
        return report_stdout_failure() ? 1 : 0;
      }
      std::vector<std::string> rest(args.begin() + long(i) + 1, args.end());
      const int rc = tool.run(rest);
      if (rc != 0) return rc;  // the tool has said why
      return report_stdout_failure() ? 1 : 0;
    }
  }
  // The window takes no options: a mistyped one must not open it.
  for (const std::string& a : args)
    if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "tessaro: unknown option %s\n", a.c_str());
      print_usage(stderr);
      return 2;
    }
  return std::nullopt;
}

int cli_version(const std::vector<std::string>&) {
  std::printf("tessaro %s\n%s\n", APP_VERSION, provenance_text().c_str());
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

}  // namespace tessaro
