#include "app/cli.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/viewer.h"
#include "platform/console.h"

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
      "       tessaro --help\n");
}

}  // namespace

int app_main(int argc, char** argv) {
  console_init_utf8();
  std::vector<std::string> args(argv + 1, argv + argc);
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
  // No tool asked for: the window, on the first argument that is no option.
  ViewerArgs viewer;
  for (const std::string& a : args)
    if (!a.empty() && a[0] != '-') {
      viewer.path = a;
      break;
    }
  return run_viewer(viewer);
}

}  // namespace tessaro
