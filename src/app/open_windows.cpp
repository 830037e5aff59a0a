// The open windows (see open_windows.h).
#include "app/open_windows.h"

#include <utility>

#include "app/core/viewer_env.h"

namespace tessaro {

// Keeps an independent flag per window, so several can be open at once and only the Esc handler
// ranks them. The provenance flag is a mode of About, not a window: closing About leaves it as it
// is.
void start_windows(OpenWindows& w, const ViewerEnv& env) {
  w.provenance = env.provenance;
  w.settings = env.open_settings;
  w.help = env.open_help;
  w.about = env.open_about;
  w.nav = env.search.find_first_not_of(" \t\r\n") != std::string::npos;
}

void open_settings(OpenWindows& w) {
  // Clearing the message keeps a line from an earlier visit from showing when the window opens
  // again.
  w.settings = true;
  w.settings_msg.clear();
}

void open_about(OpenWindows& w) { w.about = true; }

void open_provenance(OpenWindows& w) {
  w.about = true;
  w.provenance = true;
}

void open_help(OpenWindows& w) { w.help = true; }

void toggle_help(OpenWindows& w) { w.help = !w.help; }

void open_nav(OpenWindows& w) { w.nav = true; }
void close_nav(OpenWindows& w) { w.nav = false; }
void toggle_nav(OpenWindows& w) { w.nav = !w.nav; }

void close_settings(OpenWindows& w) { w.settings = false; }

void close_about(OpenWindows& w) { w.about = false; }

void close_help(OpenWindows& w) { w.help = false; }

void set_settings_msg(OpenWindows& w, std::string text) { w.settings_msg = std::move(text); }

// One window goes per call: with help and settings both open, the first call closes help, the
// second settings.
void close_top_window(OpenWindows& w) {
  if (w.help)
    w.help = false;
  else if (w.about)
    w.about = false;
  else if (w.settings)
    w.settings = false;
  else if (w.nav)
    w.nav = false;
}

}  // namespace tessaro
