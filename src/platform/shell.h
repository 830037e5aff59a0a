// The platform halves of the folder picker and of showing a path in the
// file manager (ui/dialogs.h holds the callers' side).
//
// Windows: the Vista-and-later file dialog in folder mode through COM, the
// folder-tree dialog as fallback, and explorer. Linux: the folder chooser of
// zenity or kdialog, and xdg-open. Programs are always started with an
// argument vector, never through a command interpreter, so no path can turn
// into a command.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessaro {

// True where the shell services are those of Windows.
constexpr bool shell_is_windows() {
#ifdef _WIN32
  return true;
#else
  return false;
#endif
}

// A modal folder chooser; the chosen folder's full path, or "" for cancel,
// failure or no chooser available. `owner` is the native window to attach
// the dialog to (HWND on Windows, X11 window id on Linux), 0 for none.
// Blocks until the dialog closes.
std::string shell_pick_folder(const std::string& title, const std::string& start, uintptr_t owner);

// Starts the file manager on an existing, normalised absolute `path` without
// waiting for it: a folder is opened; a file is shown selected in its folder
// (Windows) or its folder is opened (Linux). Returns "" when the program was
// started, otherwise the error's description.
std::string shell_reveal(const std::string& path, bool is_dir);

// Opens `url` (or a folder) in the program the desktop chooses for it
// (Windows: ShellExecuteW; Linux: xdg-open) without waiting. Returns "" when
// it was handed on, otherwise the error's description.
std::string shell_open_url(const std::string& url);

// ---- programs (POSIX) -------------------------------------------------------

// The first executable file called `name` in the folders of PATH.
std::optional<std::string> find_on_path(const std::string& name);
// Runs the program at `program` with `args` (no command interpreter), with
// its standard streams on /dev/null, and waits for it: its exit status, or
// -1 when it could not be started or was killed.
int run_quiet(const std::string& program, std::vector<std::string> args);

// ---- argument building (pure; the same on every platform) ------------------

// explorer's arguments: the folder itself, or "/select," and the file.
std::vector<std::string> explorer_args(const std::string& path, bool is_dir);

// One Windows command line from an argument vector, quoted so that the C
// runtime's parser and explorer's own parser both give back the arguments:
// an argument that is empty or holds a blank, tab or quote is quoted, and so
// is one with a comma unless it is a switch beginning with '/',
// with backslashes before a quote (and before the closing quote) doubled.
std::string windows_command_line(const std::vector<std::string>& args);

// Arguments of the folder choosers (without the program name). `start` is
// only passed when non-empty; `owner` only when non-zero.
std::vector<std::string> zenity_folder_args(const std::string& title, const std::string& start,
                                            uintptr_t owner);
std::vector<std::string> kdialog_folder_args(const std::string& title, const std::string& start,
                                             uintptr_t owner);

}  // namespace tessaro
