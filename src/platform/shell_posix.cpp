/*
 * Finds desktop programs on PATH and starts them with posix_spawn, to pick a folder or to open a
 * path. The picker reads the chooser's standard output through a pipe and waits for it to end,
 * while opening returns at once and records the child's pid. Those pids sit in one static list,
 * which the next pick or open call sweeps. The list has no lock, so calls that use it must not run
 * at the same time.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/fs.h"
#include "platform/shell.h"

extern char** environ;

namespace tessaro {

namespace {

// A chooser's answer is one path; anything longer is not read.
constexpr size_t MAX_ANSWER_BYTES = 64 * 1024;

std::string errno_text(int e, const std::string& what) {
  return "[Errno " + std::to_string(e) + "] " + std::strerror(e) + ": '" + what + "'";
}

// The result points into `program` and `args`, so both must stay alive and unchanged until the
// spawn call returns. The closing null pointer marks the end of the vector.
std::vector<char*> argv_of(const std::string& program, std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

// Children of reveal() are not waited for; they are reaped here, on the next
// shell call, so none lingers as a zombie for long.
std::vector<pid_t>& unreaped() {
  static std::vector<pid_t> pids;
  return pids;
}

void reap_finished() {
  auto& pids = unreaped();
  for (size_t i = 0; i < pids.size();) {
    int status = 0;
    pid_t r = ::waitpid(pids[i], &status, WNOHANG);
    // ECHILD means there is no such child left to wait for, so keeping the pid would be pointless.
    // A result of 0 means it is still running, and it stays for the next sweep.
    if (r == pids[i] || (r < 0 && errno == ECHILD)) {
      // The last pid fills the gap and `i` stays put, so the moved one is checked next: with 10,
      // 11, 12 and 10 finished, 12 moves to the front and is tested.
      pids[i] = pids.back();
      pids.pop_back();
    } else {
      ++i;
    }
  }
}

// Runs `program` with `args`, its standard input from /dev/null and its
// standard output captured; waits for it. nullopt when it could not be
// started or did not exit with status 0.
std::optional<std::string> run_capture(const std::string& program, std::vector<std::string> args) {
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  std::vector<char*> argv = argv_of(program, args);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return std::nullopt;
  }
  std::string out;
  char buf[4096];
  for (;;) {
    // End of file comes only when no process holds the write end, which is why the parent closed
    // its own copy first.
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Past the limit the pipe is still drained, so the chooser cannot block on a full pipe; the
    // size check below then rejects the answer.
    if (out.size() < MAX_ANSWER_BYTES) out.append(buf, size_t(n));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || out.size() >= MAX_ANSWER_BYTES) return std::nullopt;
  return out;
}

bool is_kde() {
  // The variable may hold several names separated by colons, hence the substring search.
  auto desktop = get_env("XDG_CURRENT_DESKTOP");
  return desktop && desktop->find("KDE") != std::string::npos;
}

}  // namespace

std::optional<std::string> find_on_path(const std::string& name) {
  auto path = get_env("PATH");
  if (!path) return std::nullopt;
  size_t start = 0;
  for (;;) {
    size_t end = path->find(':', start);
    std::string dir = path->substr(start, end == std::string::npos ? std::string::npos : end - start);
    // An empty part of PATH stands for the current folder: /usr/bin::/bin has one in the middle.
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + name;
    struct stat st {};
    // Folders carry execute bits too, so the check for a regular file is needed besides access().
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
    if (end == std::string::npos) return std::nullopt;
    start = end + 1;
  }
}

int run_quiet(const std::string& program, std::vector<std::string> args) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv = argv_of(program, args);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  // A signal can interrupt the wait, which must then be repeated or the child would be left
  // unreaped.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string shell_pick_folder(const std::string& title, const std::string& start, uintptr_t owner) {
  reap_finished();
  struct Chooser {
    const char* name;
    std::vector<std::string> (*args)(const std::string&, const std::string&, uintptr_t);
  };
  Chooser zenity{"zenity", zenity_folder_args}, kdialog{"kdialog", kdialog_folder_args};
  const Chooser order[2] = {is_kde() ? kdialog : zenity, is_kde() ? zenity : kdialog};
  std::error_code ec;
  // A start that is not an existing folder is dropped. The overload with `ec` reports errors
  // without throwing.
  std::string from =
      !start.empty() && std::filesystem::is_directory(fs_path(start), ec) ? start : std::string();
  for (const Chooser& c : order) {
    auto program = find_on_path(c.name);
    if (!program) continue;
    auto answer = run_capture(*program, c.args(title, from, owner));
    // Only a chooser that is not installed leads on to the other one. Cancelling also ends up
    // here, as a nonzero exit status, and a second dialog must not follow it.
    if (!answer) return "";
    while (!answer->empty() && (answer->back() == '\n' || answer->back() == '\r')) answer->pop_back();
    return *answer;
  }
  return "";
}

std::string shell_reveal(const std::string& path, bool is_dir) {
  // For a file the folder is opened instead: /home/a/x.txt opens /home/a.
  return shell_open_url(is_dir ? path : path_utf8(fs_path(path).parent_path()));
}

std::string shell_open_url(const std::string& target) {
  reap_finished();
  const std::string& folder = target;
  auto program = find_on_path("xdg-open");
  if (!program) return errno_text(ENOENT, "xdg-open");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<std::string> args = {folder};
  std::vector<char*> argv = argv_of(*program, args);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, program->c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number instead of setting errno.
  if (rc != 0) return errno_text(rc, *program);
  unreaped().push_back(pid);
  return "";
}

}  // namespace tessaro
