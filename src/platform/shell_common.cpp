/*
 * Builds the argument lists for explorer, zenity and kdialog, and joins a list into one Windows
 * command line, without starting a program or touching shared state. CreateProcessW takes a single
 * string, hence the joining; the chooser lists stay vectors for posix_spawn.
 */
#include <string_view>

#include "platform/shell.h"

namespace tessaro {

std::vector<std::string> explorer_args(const std::string& path, bool is_dir) {
  if (is_dir) return {path};
  return {"/select,", path};
}

std::string windows_command_line(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& a : args) {
    if (!out.empty()) out += ' ';
    // explorer splits its arguments at commas too; its switches ("/select,")
    // must stay bare.
    bool is_switch = !a.empty() && a[0] == '/';
    bool quote = a.empty() || a.find_first_of(is_switch ? " \t\"" : " \t,\"") != std::string::npos;
    if (!quote) {
      out += a;
      continue;
    }
    out += '"';
    // Backslashes are held back until the next character is known, since they are doubled only in
    // front of a quote.
    size_t slashes = 0;
    for (char c : a) {
      if (c == '\\') {
        ++slashes;
        continue;
      }
      if (c == '"') {
        // Two backslashes and a quote become five backslashes and the quote: four for the pair,
        // one to escape the quote.
        out.append(slashes * 2 + 1, '\\');
      } else {
        out.append(slashes, '\\');
      }
      slashes = 0;
      out += c;
    }
    out.append(slashes * 2, '\\');
    out += '"';
  }
  return out;
}

std::vector<std::string> zenity_folder_args(const std::string& title, const std::string& start,
                                            uintptr_t owner) {
  std::vector<std::string> args = {"--file-selection", "--directory"};
  if (!title.empty()) args.push_back("--title=" + title);
  // A trailing separator makes zenity open inside the folder rather than
  // selecting it in its parent.
  if (!start.empty()) args.push_back("--filename=" + (start.back() == '/' ? start : start + "/"));
  if (owner != 0) args.push_back("--attach=" + std::to_string(owner));
  return args;
}

std::vector<std::string> kdialog_folder_args(const std::string& title, const std::string& start,
                                             uintptr_t owner) {
  std::vector<std::string> args = {"--getexistingdirectory", start.empty() ? std::string(".") : start};
  if (!title.empty()) {
    args.push_back("--title");
    args.push_back(title);
  }
  if (owner != 0) {
    args.push_back("--attach");
    args.push_back(std::to_string(owner));
  }
  return args;
}

}  // namespace tessaro
