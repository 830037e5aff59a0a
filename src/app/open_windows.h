// Which of the viewer's windows are open: help, About (with or without the
// provenance summary), settings and the navigation list.
//
// Owner: open_windows.cpp, the only code that writes an OpenWindows; keys,
// buttons and the automation open and close windows through the functions
// below. The settings, shortcuts and About windows are drawn by
// float_windows.cpp, which closes them and sets the message line through
// these functions too.
#pragma once

#include <string>

namespace tessaro {

struct ViewerEnv;

struct OpenWindows {
  bool help = false;         // keyboard shortcuts
  bool about = false;        // About
  bool provenance = false;   // About shows the provenance summary
  bool settings = false;     // settings
  bool nav = false;          // the navigation list
  std::string settings_msg;  // message line of the settings window
};

// The windows a run starts with (TESSARO_SELFTEST_HELP, _ABOUT, _SETTINGS,
// TESSARO_PROVENANCE; a non-blank TESSARO_SELFTEST_SEARCH opens navigation).
void start_windows(OpenWindows& w, const ViewerEnv& env);
void open_settings(OpenWindows& w);
void open_about(OpenWindows& w);
// Ctrl+Alt+U: About with the provenance summary.
void open_provenance(OpenWindows& w);
void open_help(OpenWindows& w);
void toggle_help(OpenWindows& w);
void open_nav(OpenWindows& w);
// The windows' own close buttons.
void close_settings(OpenWindows& w);
void close_about(OpenWindows& w);
void close_help(OpenWindows& w);
// The settings window's message line; "" clears it.
void set_settings_msg(OpenWindows& w, std::string text);
void close_nav(OpenWindows& w);
// The top bar's pick button.
void toggle_nav(OpenWindows& w);
// Esc: closes help, About, settings or the navigation list, the first of
// them that is open.
void close_top_window(OpenWindows& w);

}  // namespace tessaro
