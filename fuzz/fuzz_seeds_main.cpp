// fuzz_seeds TARGET DIR: writes the registered seeds of TARGET into DIR.
#include <cstdio>
#include <map>
#include <string>

#include "seeds.h"
#include "support/writer.h"

namespace tessaro::fuzzing {
// Built on first call, since registrars in other source files run during static initialisation, in
// no fixed order between files.
static std::map<std::string, SeedFn>& registry() {
  static std::map<std::string, SeedFn> r;
  return r;
}
// Stores only the function; no seed is built until main calls it. A second registration for the
// same target replaces the first.
SeedRegistrar::SeedRegistrar(const char* target, SeedFn fn) { registry()[target] = fn; }
}  // namespace tessaro::fuzzing

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fuzz_seeds TARGET DIR\n");
    return 2;
  }
  auto& r = tessaro::fuzzing::registry();
  auto it = r.find(argv[1]);
  // A target without seeds counts as success and writes nothing.
  if (it == r.end()) return 0;
  int i = 0;
  // Files are numbered from zero in list order: seed0, seed1 and so on.
  for (const std::string& s : it->second())
    tessaro::testing::write_file(std::string(argv[2]) + "/seed" + std::to_string(i++), s);
  return 0;
}
