// The tools' dispatch (see cli.h).
#include "app/cli/cli.h"

#include <cstdio>
#include <string>
#include <vector>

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
    {"--dump", cli_dump},
    {"--info", cli_info},
    {"--texture", cli_texture},
    {"--roundtrip", cli_roundtrip},
    {"--card", cli_card},
    {"--simulate", cli_simulate},
    {"--effects", cli_effects},
};
// clang-format on

void print_usage() {
  std::printf(
      "usage: tessaro [MODEL]\n"
      "       tessaro --dump FILE [--skeleton BON] [--frame N] [--full]\n"
      "       tessaro --info [--json] PATH...\n"
      "       tessaro --texture IN OUT.png\n"
      "       tessaro --roundtrip FILE.ecm > OUT\n"
      "       tessaro --card [--lang ru|en] PATH\n"
      "       tessaro --simulate FILE.gfx [--element I] [--seed S] [--scale G] [--dt D] [--steps N] "
      "[--prewarm SECONDS]\n"
      "       tessaro --effects MODEL [--action NAME] [--time SECONDS] [--dt D]\n"
      "       tessaro --help\n");
}

}  // namespace

std::optional<int> run_tool(const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    for (const Tool& tool : kTools) {
      if (args[i] != tool.option) continue;
      if (!tool.run) {
        print_usage();
        return 0;
      }
      std::vector<std::string> rest(args.begin() + long(i) + 1, args.end());
      return tool.run(rest);
    }
  }
  return std::nullopt;
}

}  // namespace tessaro
