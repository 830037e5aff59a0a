// The platform half of the file association of the viewer's model files
// (ui/associations.h holds the callers' side).
//
// Windows: the classic per-user association in the registry under
// HKEY_CURRENT_USER\Software\Classes, and the shell's change notification.
// Linux and other XDG desktops, the working equivalent: under the user's
// data folder ($XDG_DATA_HOME, else ~/.local/share) a desktop entry
// applications/tessaro.desktop and a shared-mime-info package
// mime/packages/tessaro.xml declaring one MIME type per extension; the
// defaults for those types in $XDG_CONFIG_HOME/mimeapps.list (else
// ~/.config/mimeapps.list); then the MIME and desktop databases are rebuilt.
//
// The writing operations throw std::runtime_error with a one-line
// description of what failed; the queries never throw.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro {

// The programmatic identifier written to the registry.
inline constexpr std::string_view PROGID = "Tessaro.Model";
// The associated extensions, in this order.
inline constexpr std::array<std::string_view, 2> EXTS = {".ski", ".smd"};

// The XDG side: one MIME type per extension of EXTS (same order), and the
// desktop entry's file name.
inline constexpr std::array<std::string_view, 2> XDG_MIME_TYPES = {"application/x-tessaro-ski",
                                                                   "application/x-tessaro-smd"};
inline constexpr std::string_view XDG_DESKTOP_FILE = "tessaro.desktop";

// True where the association lives in the Windows registry.
constexpr bool assoc_in_registry() {
#ifdef _WIN32
  return true;
#else
  return false;
#endif
}

// What link() writes.
struct AssocEntry {
  std::string exe;          // absolute path of the program that opens the files
  bool icon = false;        // the program is the viewer itself: its icon is named too
  std::string app_name;     // the program's display name (desktop entry)
  std::string description;  // the file type's description
  std::string open_verb;    // the text of the "open" command (registry)
};

// Writes the association for the current user (Windows: in the order
// ProgID, DefaultIcon, shell\open, shell\open\command, then per extension
// its (Default) and OpenWithProgids value). Entries written before a
// failure stay. Throws std::runtime_error.
void assoc_write(const AssocEntry& entry);
// Removes only what assoc_write writes, leaving another program's entries
// alone. Throws std::runtime_error (never for entries that are missing).
void assoc_remove();
// True when both extensions are ours: Windows, the (Default) value of
// HKCU\Software\Classes\<ext> is PROGID; XDG, the default of both MIME
// types in $XDG_CONFIG_HOME/mimeapps.list names our desktop entry. Never
// throws.
bool assoc_is_default();
// Tells the desktop that associations changed (Windows: SHChangeNotify;
// XDG: rebuilding the MIME and desktop databases). Failures are ignored
// (XDG: printed as a "TESSARO:" line).
void assoc_notify();
// The command the association runs for `exe`: the platform's form of
// windows_open_command or desktop_exec.
std::string assoc_open_command(const std::string& exe);

// ---- texts (pure; the same on every platform) ------------------------------

// "\"<exe>\" \"%1\"": the registry's open command.
std::string windows_open_command(const std::string& exe);
// The Exec value of the desktop entry: the path, then " %f". A path with
// a character the desktop entry format reserves (blank, quote, $, ...) is
// put in double quotes with ", `, $ and \ escaped; % is always doubled.
// Throws std::runtime_error for a path with a line break or a control
// character, which an Exec value cannot hold.
std::string desktop_exec(const std::string& exe);
// The whole desktop entry file.
std::string desktop_entry_text(const AssocEntry& entry);
// The shared-mime-info package: per type a comment and the glob of its
// extension in lower case and, case-sensitive, in upper case, at weight 60
// (above the default 50 that other packages claim "*.smd" with).
std::string mime_package_text(const std::string& description);

// mimeapps.list editing. `text` is the whole file; lines of other sections,
// comments and other keys are kept byte for byte.
// The first desktop entry named as default for `mime_type` in the
// [Default Applications] section, or "".
std::string mimeapps_default(std::string_view text, std::string_view mime_type);
// Makes `desktop` the only default of each of `types` (replacing their
// lines, or adding them to the section, which is made when missing).
std::string mimeapps_set_defaults(std::string_view text, const std::vector<std::string>& types,
                                  std::string_view desktop);
// Takes `desktop` out of the defaults of each of `types`; a line left
// without an entry is removed, and so is a [Default Applications] header
// left without lines. Other entries of those lines stay.
std::string mimeapps_remove_defaults(std::string_view text, const std::vector<std::string>& types,
                                     std::string_view desktop);

}  // namespace tessaro
