/*
 * Carries out the association on XDG desktops with three files: a desktop entry, a MIME package
 * and the user's mimeapps.list. Paths are worked out from the environment on each call, and
 * nothing is cached. Writing puts the desktop entry and the package in place before mimeapps.list
 * names them, and removal goes the opposite way, so a failure midway does not leave a default
 * without its entry. Rebuilding the databases is a separate step, to be called after either.
 */
#ifndef _WIN32
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "platform/assoc.h"
#include "platform/console.h"
#include "platform/fs.h"
#include "platform/replace_file.h"
#include "platform/shell.h"

namespace tessaro {

namespace {

namespace fs = std::filesystem;

const char* const MIME_PACKAGE_FILE = "tessaro.xml";

// An XDG base folder: the variable when it holds an absolute path (the
// base-directory rules ignore a relative one), else the fallback under home.
std::string xdg_dir(const char* var, const char* fallback) {
  // An empty or relative value counts as unset: XDG_DATA_HOME=share gives the folder under home.
  if (auto v = get_env(var); v && !v->empty() && v->front() == '/') return *v;
  return path_utf8(fs_path(home_dir()) / fallback);
}

std::string data_home() { return xdg_dir("XDG_DATA_HOME", ".local/share"); }
std::string config_home() { return xdg_dir("XDG_CONFIG_HOME", ".config"); }
std::string mimeapps_path() { return path_utf8(fs_path(config_home()) / "mimeapps.list"); }
std::string applications_dir() { return path_utf8(fs_path(data_home()) / "applications"); }
std::string mime_dir() { return path_utf8(fs_path(data_home()) / "mime"); }

std::vector<std::string> mime_types() { return {XDG_MIME_TYPES.begin(), XDG_MIME_TYPES.end()}; }

[[noreturn]] void fail(const std::error_code& ec, const std::string& path) {
  throw std::runtime_error(os_error_text(ec, path));
}

void make_dirs(const std::string& dir) {
  std::error_code ec;
  fs::create_directories(fs_path(dir), ec);
  if (ec) fail(ec, dir);
}

// replace_file reports failure as a text, empty on success; here it becomes the exception the
// callers promise.
void write(const std::string& path, const std::string& bytes) {
  std::string err = replace_file(path, bytes);
  if (!err.empty()) throw std::runtime_error(err);
}

// The current mimeapps.list, "" when there is none; an unreadable one fails.
std::string read_mimeapps(bool& exists) {
  std::string path = mimeapps_path();
  std::error_code ec;
  exists = fs::exists(fs_path(path), ec);
  // A missing file sets no error, so this catches only a failed look-up. Going on with an empty
  // text would make assoc_write replace the user's whole list with our lines.
  if (ec) fail(ec, path);
  return exists ? read_file(path) : std::string();
}

void remove_file(const std::string& path) {
  std::error_code ec;
  fs::remove(fs_path(path), ec);  // a missing file is no error
  if (ec) fail(ec, path);
}

void refresh(const char* program, const std::string& dir) {
  auto path = find_on_path(program);
  // -1 stands in for an exit code when the program was not found, so that case also reaches the
  // message below.
  int rc = path ? run_quiet(*path, {dir}) : -1;
  if (rc == 0) return;
  print_line(std::string("TESSARO: ") + program + " не обновил '" + dir + "'" +
             (path ? " (код " + std::to_string(rc) + ")" : " (нет программы)"));
}

}  // namespace

void assoc_write(const AssocEntry& entry) {
  // Built before any folder or file is made, because it throws for a path that Exec cannot hold.
  std::string desktop = desktop_entry_text(entry);
  make_dirs(applications_dir());
  write(path_utf8(fs_path(applications_dir()) / XDG_DESKTOP_FILE), desktop);
  std::string packages = path_utf8(fs_path(mime_dir()) / "packages");
  make_dirs(packages);
  write(path_utf8(fs_path(packages) / MIME_PACKAGE_FILE), mime_package_text(entry.description));
  bool exists = false;
  // The exists flag is not needed here: a missing file reads as "", and mimeapps_set_defaults then
  // creates the section.
  std::string list = read_mimeapps(exists);
  make_dirs(config_home());
  write(mimeapps_path(), mimeapps_set_defaults(list, mime_types(), XDG_DESKTOP_FILE));
}

void assoc_remove() {
  bool exists = false;
  std::string list = read_mimeapps(exists);
  if (exists) {
    std::string kept = mimeapps_remove_defaults(list, mime_types(), XDG_DESKTOP_FILE);
    // A list with nothing but blanks left is deleted instead of being kept as an empty file; one
    // that did not change is not rewritten.
    if (kept.find_first_not_of(" \t\r\n") == std::string::npos)
      remove_file(mimeapps_path());
    else if (kept != list)
      write(mimeapps_path(), kept);
  }
  remove_file(path_utf8(fs_path(mime_dir()) / "packages" / MIME_PACKAGE_FILE));
  remove_file(path_utf8(fs_path(applications_dir()) / XDG_DESKTOP_FILE));
}

bool assoc_is_default() {
  try {
    // read_mimeapps can throw, and the query must not, so an unreadable list counts as "not the
    // default".
    bool exists = false;
    std::string list = read_mimeapps(exists);
    for (std::string_view type : XDG_MIME_TYPES)
      if (mimeapps_default(list, type) != XDG_DESKTOP_FILE) return false;
    return true;
  } catch (...) {
    return false;
  }
}

void assoc_notify() {
  std::error_code ec;
  // is_directory with an error code gives false for a missing folder, so a tool is not started on
  // a folder that was never made. After a removal the folders still exist, and the databases are
  // rebuilt without our entries.
  if (fs::is_directory(fs_path(mime_dir()) / "packages", ec)) refresh("update-mime-database", mime_dir());
  if (fs::is_directory(fs_path(applications_dir()), ec))
    refresh("update-desktop-database", applications_dir());
}

std::string assoc_open_command(const std::string& exe) { return desktop_exec(exe); }

}  // namespace tessaro
#endif
