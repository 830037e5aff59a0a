// `tessaro --texture IN OUT.png`: any texture the viewer reads, decoded by
// the same code as a mesh's texture and written as an RGBA PNG. OUT is
// replaced only by a complete file (a previous export survives a failed
// one), and an OUT that is not a regular file is refused.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "app/cli/cli.h"
#include "app/cli/png_io.h"
#include "formats/repr.h"
#include "platform/console.h"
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
    print_line("TESSARO: не декодировано '" + in + "': " + repr_exception(e));
    return 1;
  }
  const std::string err = write_png_rgba(out, img.width, img.height, img.rgba.data());
  if (!err.empty()) {
    print_line("TESSARO: не записано '" + out + "': " + err);
    return 1;
  }
  print_line("TESSARO: " + in + " " + std::to_string(img.width) + "x" + std::to_string(img.height) + " -> " +
             out);
  return 0;
}

}  // namespace tessaro
