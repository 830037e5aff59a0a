// Runs one association operation of the viewer's own code and prints its
// outcome, so that the test command can read the registry afterwards with
// wine's reg, as any other program would:
//   assoc_probe link|unlink|state
// prints "ok=<0|1> key=<key> linked=<0|1>" and then "command=<command>".
#include <cstdio>
#include <cstring>

#include "ui/associations.h"

int main(int argc, char** argv) {
  using namespace tessaro;
  if (argc != 2) return 2;
  AssocResult r{true, ""};
  if (std::strcmp(argv[1], "link") == 0)
    r = link();
  else if (std::strcmp(argv[1], "unlink") == 0)
    r = unlink();
  else if (std::strcmp(argv[1], "state") != 0)
    return 2;
  std::printf("ok=%d key=%s linked=%d\ncommand=%s\n", r.ok ? 1 : 0, r.key.c_str(), is_linked() ? 1 : 0,
              exe_command().c_str());
  return 0;
}
