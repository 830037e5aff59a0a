/*
 * Finds environment values, the home folder and the running program's path on Linux, each with a
 * fallback, so home_dir and exe_dir still give a folder when their first source is missing.
 */
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "platform/fs.h"

namespace tessaro {

std::optional<std::string> get_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

std::string home_dir() {
  auto h = get_env("HOME");
  if (h && !h->empty()) return *h;
  // No HOME (a service, a cleared environment): the account's own home from
  // the user database, never the current folder.
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when there is no fixed limit; 16384 is then a starting size, doubled below
  // on ERANGE up to 1 MiB.
  std::vector<char> buf(size_t(size > 0 ? size : 16384));
  struct passwd pw {};
  struct passwd* found = nullptr;
  while (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) == ERANGE && buf.size() < (1u << 20))
    buf.resize(buf.size() * 2);
  // pw_dir points into buf, so it is copied out before buf goes away.
  if (found && found->pw_dir && found->pw_dir[0]) return found->pw_dir;
  return "/";
}

std::string exe_path() {
  char buf[PATH_MAX];
  // readlink adds no terminator; one byte is kept back for it.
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
