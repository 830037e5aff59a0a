#include "ui/dialogs.h"

#include <cstdio>
#include <filesystem>

#include "platform/console.h"
#include "platform/fs.h"
#include "platform/shell.h"

namespace tessaro {

std::string pick_folder(const std::string& title, const std::string& start, uintptr_t hwnd) {
  try {
    return shell_pick_folder(title, start, hwnd);
  } catch (...) {
    return "";
  }
}

std::string normalised_path(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(fs_path(path), ec);
  if (ec) p = fs_path(path);
  p = p.lexically_normal();
  if (p.has_relative_path() && !p.has_filename()) p = p.parent_path();
  return path_utf8(p);
}

void reveal(const std::string& path) {
  if (path.empty()) return;
  try {
    std::string norm = normalised_path(path);
    std::error_code ec;
    auto st = std::filesystem::status(fs_path(norm), ec);
    if (ec || !std::filesystem::exists(st)) return;
    std::string err = shell_reveal(norm, std::filesystem::is_directory(st));
    if (!err.empty()) {
      std::string line = "TESSARO: проводник не открылся для '" + norm + "': " + err + "\n";
      std::fputs(line.c_str(), stdout);
      std::fflush(stdout);
    }
  } catch (...) {
    // Showing a path is a convenience; nothing of it may reach the caller.
  }
}

void open_url(const std::string& url) {
  if (url.empty()) return;
  try {
    std::string err = shell_open_url(url);
    if (!err.empty()) {
      print_line("TESSARO: браузер не открылся для '" + url + "': " + err);
    }
  } catch (...) {
    // Opening a web page is a convenience; nothing of it may reach the caller.
  }
}

}  // namespace tessaro
