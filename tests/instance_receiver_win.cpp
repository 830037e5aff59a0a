// The receiving half of the Windows handoff test: a window's instance server
// without the window. Starts the server (the lock file goes under APPDATA),
// polls it every 10 ms as a frame loop would, and when a path arrives writes
// the last one, UTF-8, to the file named by TESSARO_RECEIVER_OUT; then stops
// the server and exits 0. Exits 2 when the server does not start, 3 when no
// path came within 20 seconds.
// clang-format off
#include <windows.h>
// clang-format on

#include <chrono>
#include <fstream>

#include "platform/fs.h"
#include "single_instance.h"

int main() {
  using namespace tessaro;
  const auto out = get_env("TESSARO_RECEIVER_OUT");
  if (!out) return 2;
  InstanceServer server;
  if (!server.start()) return 2;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < until) {
    const std::vector<std::string> paths = server.poll();
    if (!paths.empty()) {
      std::ofstream(fs_path(*out), std::ios::binary) << paths.back();
      server.stop();
      return 0;
    }
    Sleep(10);
  }
  return 3;
}
