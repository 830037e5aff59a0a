// The viewer's instance server (see instance_server.h).
#include "app/instance_server.h"

#include <exception>

#include "formats/repr.h"
#include "platform/console.h"
#include "settings.h"

namespace tessaro {

// Keeps a server only once its start has succeeded, so an empty pointer is what tells the poll
// there is nothing to ask.
void start_instance(InstanceHandoff& h, const Settings& settings) {
  h.server.reset();
  if (!settings.single_window) return;
  try {
    auto server = std::make_unique<InstanceServer>();
    // A start that returns false leaves the pointer empty, with no message from here.
    if (server->start()) h.server = std::move(server);
  } catch (const std::exception& e) {
    print_line("TESSARO: single-instance не запущен: " + repr_exception(e));
  }
}

std::string poll_instance(InstanceHandoff& h) {
  if (!h.server) return {};
  std::vector<std::string> paths = h.server->poll();
  return paths.empty() ? std::string() : std::move(paths.back());
}

}  // namespace tessaro
