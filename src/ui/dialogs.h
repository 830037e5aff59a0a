// Folder picker and "show in file manager" for the settings window and the
// file rows of the main panel. Neither raises: a failed dialog gives "" (the
// caller keeps its text field as it was), a failed reveal is only logged.
// Both run on the interface thread from a button handler; the picker is
// modal and stops the frame loop while it is open.
#pragma once

#include <cstdint>
#include <string>

namespace tessaro {

// The chosen folder's full path, or "" for cancel, failure or no chooser.
// `title` is the caption (shown where the system dialog supports one),
// `start` the folder to open in when it exists, `hwnd` the owner window's
// native handle (0 for none).
std::string pick_folder(const std::string& title = "", const std::string& start = "", uintptr_t hwnd = 0);

// Opens the file manager on `path`: a folder is opened, a file is shown in
// its folder. Does nothing, and prints nothing, for an empty path or one
// that does not exist; a failure to start the file manager is printed as a
// "TESSARO:" line.
void reveal(const std::string& path);

// Opens a web address in the system's web browser without waiting; a
// failure is printed as a "TESSARO:" line.
void open_url(const std::string& url);

// The absolute, normalised form of a path as reveal() hands it on: no "."
// or ".." steps and no trailing separator (except a root's own).
std::string normalised_path(const std::string& path);

}  // namespace tessaro
