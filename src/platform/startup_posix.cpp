/*
 * Drops the program name from argv; an empty argv gives no arguments.
 */
#include "platform/startup.h"

namespace tessaro {

void attach_std_streams() {}

std::vector<std::string> utf8_arguments(int argc, char** argv) {
  if (argc < 1) return {};
  return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace tessaro
