// What the viewer is started with, from the command line.
#pragma once

#include <string>

namespace tessaro {

struct ViewerArgs {
  std::string path;  // the model to open; empty for the cube
};

}  // namespace tessaro
