// The program's entry: a command-line tool when one is asked for, else the
// viewer on the first argument that is no option.
#include <string>
#include <vector>

#include "app/cli/cli.h"
#include "app/viewer_window.h"
#include "headless/tools.h"
#include "logbuf.h"
#include "platform/console.h"
#include "scene/browser.h"
#include "single_instance.h"

namespace tessaro {

int app_main(int argc, char** argv) {
  return app_main(argc < 1 ? std::vector<std::string>{} : std::vector<std::string>(argv + 1, argv + argc));
}

int app_main(const std::vector<std::string>& args) {
  console_init_utf8();
  // Pictures without a window come first: they need no display.
  if (const std::optional<int> rc = run_headless_tool(args)) return *rc;
  if (const std::optional<int> rc = run_tool(args)) return *rc;
  // The window path. From here on everything printed is also captured for
  // the log pane (the tools above write straight to their streams, so their
  // output and exit codes stay their own). Each way out waits until the
  // last lines have reached the original streams.
  install();
  // A window that is already open takes the model, when the settings allow.
  if (hand_off_at_start(args)) {
    log_sync();
    return 0;
  }
  ViewerArgs viewer;
  // Absolute before opening: the panels show and copy full paths, and the
  // window's working folder means nothing to a paste elsewhere.
  const std::string path = model_argument(args);
  if (!path.empty()) viewer.path = absolute_path(path);
  const int code = run_viewer(viewer);
  log_sync();
  return code;
}

}  // namespace tessaro
