#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "platform/fs.h"

namespace tessaro {

std::optional<std::string> get_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

std::string home_dir() {
  auto h = get_env("HOME");
  return h ? *h : std::string("/");
}

std::string exe_path() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  buf[n] = 0;
  return buf;
}

std::string exe_dir() {
  std::string exe = exe_path();
  if (exe.empty()) return path_utf8(std::filesystem::current_path());
  return path_utf8(std::filesystem::path(exe).parent_path());
}

}  // namespace tessaro
