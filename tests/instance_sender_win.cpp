// The sending half of the Windows handoff test: the program's start-up
// handoff on its own command line (read as UTF-16, so any path survives).
// Exits 0 when the running instance took the model, 1 otherwise.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <string>
#include <vector>

#include "platform/fs.h"
#include "single_instance.h"

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::string> args;
  for (int i = 1; argv && i < argc; ++i) args.push_back(tessaro::path_utf8(std::filesystem::path(argv[i])));
  if (argv) LocalFree(argv);
  return tessaro::hand_off_at_start(args) ? 0 : 1;
}
