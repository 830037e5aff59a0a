// `tessaro --texture IN OUT.png`: any texture the viewer reads, decoded by
// the same code as a mesh's texture and written as an RGBA PNG.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "app/cli/cli.h"
#include "app/cli/png_io.h"
#include "formats/repr.h"
#include "scene/model.h"

namespace tessaro {

int cli_texture(const std::vector<std::string>& args) {
  std::vector<std::string> paths;
  for (const std::string& a : args)
    if (!a.empty() && a[0] != '-') paths.push_back(a);
  if (paths.size() != 2) {
    std::printf("usage: tessaro --texture IN OUT.png\n");
    return 1;
  }
  const std::string& in = paths[0];
  const std::string& out = paths[1];
  Image img;
  try {
    img = load_texture_rgba(in);
  } catch (const std::exception& e) {
    std::printf("TESSARO: не декодировано '%s': %s\n", in.c_str(), repr_exception(e).c_str());
    return 1;
  }
  const std::string err = write_png_rgba(out, img.width, img.height, img.rgba.data());
  if (!err.empty()) {
    std::printf("TESSARO: не записано '%s': %s\n", out.c_str(), err.c_str());
    return 1;
  }
  std::printf("TESSARO: %s %dx%d -> %s\n", in.c_str(), img.width, img.height, out.c_str());
  return 0;
}

}  // namespace tessaro
