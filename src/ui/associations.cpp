/*
 * Carries the settings window's choices about file types to the platform layer. link() and
 * unlink() go through run(), which turns an exception into a printed line and a failure key and
 * notifies the desktop after a successful change. link_program() builds the entry to be written,
 * while the query functions catch exceptions themselves and answer with an empty string or false.
 */
#include "ui/associations.h"

#include <exception>
#include <stdexcept>

#include "brand.h"
#include "platform/console.h"
#include "platform/fs.h"

namespace tessaro {

namespace {

// The texts of the registry entries and of the MIME types; Russian, as the
// rest of what the program writes about itself.
constexpr const char* TYPE_DESCRIPTION = "Модель Perfect World (tessaro)";
constexpr const char* OPEN_VERB = "Открыть в tessaro";

bool is_viewer(const std::string& exe) {
  std::string stem = path_utf8(fs_path(exe).stem());
  // Only ASCII letters are folded, and only where file names ignore case: "Tessaro.exe" then has
  // the stem "tessaro" and matches, elsewhere "Tessaro" does not.
  if (fs_case_insensitive())
    for (char& c : stem)
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return stem == "tessaro";
}

void print_failure(const char* what, const std::string& why) {
  print_line(std::string("TESSARO: ") + what + why);
}

template <class F>
AssocResult run(const char* failure, const char* done_key, F&& change) {
  try {
    change();
  } catch (const std::exception& e) {
    print_failure(failure, e.what());
    return {false, "assoc.err_generic"};
  } catch (...) {
    print_failure(failure, "unknown error");
    return {false, "assoc.err_generic"};
  }
  // Reached only once the change has succeeded; a failed notification leaves the result a success.
  try {
    assoc_notify();
  } catch (...) {
    // The desktop picks the change up later; the association itself is written.
  }
  return {true, done_key};
}

}  // namespace

std::string exe_command_for(const std::string& exe) {
  try {
    return assoc_open_command(exe);
  } catch (...) {
    return "";
  }
}

std::string exe_command() { return exe_command_for(exe_path()); }

bool is_linked() {
  try {
    return assoc_is_default();
  } catch (...) {
    return false;
  }
}

AssocResult link_program(const std::string& exe) {
  const char* done = assoc_in_registry() ? "assoc.linked" : "assoc.linked_xdg";
  return run("ассоциация не записана: ", done, [&] {
    // Thrown inside the lambda so that run() reports it like a write error, before assoc_write()
    // is reached.
    if (exe.empty()) throw std::runtime_error("путь программы не определён");
    AssocEntry entry;
    entry.exe = exe;
    entry.icon = is_viewer(exe);
    entry.app_name = APP_NAME;
    entry.description = TYPE_DESCRIPTION;
    entry.open_verb = OPEN_VERB;
    assoc_write(entry);
  });
}

AssocResult link() { return link_program(exe_path()); }

AssocResult unlink() {
  return run("ассоциация не снята: ", "assoc.unlinked", [] { assoc_remove(); });
}

}  // namespace tessaro
