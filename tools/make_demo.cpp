// Writes the demo model (demo.ski and its textures) into the folder given
// as the only argument; the build runs it so that a fresh build can open a
// model at once.
#include <cstdio>
#include <exception>

#include "support/demo_writer.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_demo OUTPUT_FOLDER\n");
    return 2;
  }
  try {
    std::printf("%s\n", tessaro::testing::write_demo(argv[1]).c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_demo: %s\n", e.what());
    return 1;
  }
  return 0;
}
