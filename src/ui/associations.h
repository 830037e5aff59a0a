// The file association of .ski and .smd with the viewer, for the current
// user only (no administrator rights), driven by the settings window.
//
// Windows: the classic association under HKEY_CURRENT_USER\Software\Classes
// (ProgID PROGID, the extensions' (Default) and their OpenWithProgids).
// Linux: a desktop entry, a shared-mime-info package and the defaults in
// the user's mimeapps.list (platform/assoc.h gives the files).
//
// Nothing here raises: link() and unlink() return a result with a
// localisation key the settings window shows; a failure is also printed as
// a "TESSARO:" line.
#pragma once

#include <string>

#include "platform/assoc.h"

namespace tessaro {

struct AssocResult {
  bool ok = false;
  std::string key;  // localisation key of the outcome
};

// The command the association runs: on Windows the running executable's
// full path in double quotes, a space and "%1" in double quotes; on Linux
// the desktop entry's Exec value ("<path>" %f, the path in quotes when it
// holds a blank or another character that format reserves).
std::string exe_command();
std::string exe_command_for(const std::string& exe);

// True when both extensions open with the viewer: Windows, the (Default) of
// HKCU\Software\Classes\<ext> is PROGID for .ski and .smd; Linux, both MIME
// types' defaults in the user's mimeapps.list name the viewer's desktop
// entry. Asked on every frame of the settings window; cheap.
bool is_linked();

// Writes the association for the running executable. (true, "assoc.linked")
// on Windows, (true, "assoc.linked_xdg") on Linux; on a failure
// (false, "assoc.err_generic") with the entries written so far left in place.
AssocResult link();
// The same for the program at `exe`; the program's icon is named only when
// it is the viewer itself (its file is called tessaro).
AssocResult link_program(const std::string& exe);

// Removes the viewer's entries only (another program's default stays):
// (true, "assoc.unlinked"), also when nothing was there;
// (false, "assoc.err_generic") on a failure.
AssocResult unlink();

}  // namespace tessaro
