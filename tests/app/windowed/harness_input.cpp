// Real input for the windowed tests: xdotool for keys and the pointer, our
// X helper (x11_helper.c) for drag-and-drop and for closing the window.
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>

#include "app/windowed/harness.h"

namespace tessaro::testing {

namespace {

// Single quotes for the shell.
std::string quoted(const std::string& s) {
  std::string out = "'";
  // A quote inside the text closes the string, adds an escaped quote and opens it again, so it's
  // becomes 'it'\''s' and the shell still sees one word.
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string capture(const std::string& command) {
  // The pointer's deleter runs pclose on return, which reaps the shell; its exit status is
  // dropped, so a failed command shows only as empty or short output.
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(command.c_str(), "r"), pclose);
  if (!p) return {};
  std::string out;
  char buf[256];
  while (fgets(buf, sizeof buf, p.get())) out += buf;
  return out;
}

// Whether the process still runs (without reaping it: run_viewer does).
bool alive(int pid) {
  // Zeroed first, because with WNOHANG a child that is still running leaves si_pid at 0, which is
  // the test below. WNOWAIT keeps an ended child waitable for its real reaper.
  siginfo_t info{};
  return waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

// The unknown key name the program reports on its first frame.
const char* READY_KEY = "ready";

}  // namespace

int Session::sh(const std::string& command) const {
  // Output is thrown away here, so a caller that needs the text goes through capture instead.
  const std::string full = "DISPLAY=" + display + " " + command + " >/dev/null 2>&1";
  const int rc = std::system(full.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

int Session::xdo(const std::string& args) const { return sh("xdotool " + args); }

void Session::focus() const {
  xdo("windowfocus --sync " + window);
  pause(100);
}

void Session::key(const std::string& k) const {
  // Dear ImGui 1.86 misses a key whose press and release fall in one frame.
  xdo("keydown " + quoted(k) + " sleep 0.25 keyup " + quoted(k));
  pause(150);
}

void Session::drag(int button, int x0, int y0, int x1, int y1) const {
  const std::string b = std::to_string(button);
  // The pauses between move, press, move and release give the program time to draw frames in
  // between, so that it sees the press at the start point and the motion with the button held.
  xdo("mousemove --window " + window + " " + std::to_string(x0) + " " + std::to_string(y0));
  pause(250);
  xdo("mousedown " + b);
  pause(250);
  xdo("mousemove --window " + window + " " + std::to_string(x1) + " " + std::to_string(y1));
  pause(250);
  xdo("mouseup " + b);
  pause(150);
}

int Session::drop(int x, int y, const std::vector<std::string>& files) const {
  std::string cmd =
      std::string(X11_HELPER) + " drop " + window + " " + std::to_string(x) + " " + std::to_string(y);
  for (const std::string& f : files) cmd += " " + quoted(f);
  // The status is taken before the pause, which only gives the program time to react to the drop.
  const int rc = sh(cmd);
  pause(200);
  return rc;
}

void Session::drop_and_vanish(int x, int y, const std::vector<std::string>& files) const {
  std::string cmd = std::string(X11_HELPER) + " drop-and-vanish " + window + " " + std::to_string(x) + " " +
                    std::to_string(y);
  for (const std::string& f : files) cmd += " " + quoted(f);
  sh(cmd);
}

std::string Session::clipboard() const {
  pause(100);
  return capture("DISPLAY=" + display + " " + std::string(X11_HELPER) + " clipboard 2>/dev/null");
}

bool Session::wait_line(const std::string& prefix, int timeout_ms) const {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < until) {
    // Opened afresh on each round and read from the top, so a line printed before the call counts
    // too; waiting twice for one prefix does not wait for a second line.
    std::ifstream in(out_path);
    for (std::string line; std::getline(in, line);)
      if (line.rfind(prefix, 0) == 0) return true;
    pause(50);
  }
  return false;
}

void Session::pause(int ms) const { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void add_interaction_env(std::vector<std::pair<std::string, std::string>>& env) {
  // Searched from the back, so the later of two entries with this name is extended. The marker
  // goes last: "F,G" becomes "F,G,ready", and its report follows those of the run's own keys.
  for (auto it = env.rbegin(); it != env.rend(); ++it)
    if (it->first == "TESSARO_SELFTEST_KEYS") {
      it->second += std::string(",") + READY_KEY;
      return;
    }
  env.emplace_back("TESSARO_SELFTEST_KEYS", READY_KEY);
}

void run_interaction(const ViewerRun& run, const std::string& display, int pid, const std::string& out_path,
                     std::chrono::steady_clock::time_point deadline) {
  Session s{display, "", out_path};
  while (s.window.empty() && alive(pid) && std::chrono::steady_clock::now() < deadline) {
    const std::string ids =
        capture("DISPLAY=" + display + " xdotool search --onlyvisible --name 'Quillmark View' 2>/dev/null");
    // xdotool prints one id per line and the first is taken; no match leaves the string empty and
    // the loop goes on.
    s.window = ids.substr(0, ids.find('\n'));
    if (s.window.empty()) s.pause(100);
  }
  if (s.window.empty()) return;
  // The window search and the marker share one deadline. Once it has passed, this is zero or
  // negative and wait_line returns false without reading.
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (!s.wait_line(std::string("TESSARO_SELFTEST: нет такой клавиши: ") + READY_KEY, int(left.count())))
    return;
  // A few frames, so the interface has seen the pointer and laid out.
  s.pause(400);
  run.script(s);
  // The script may have ended the program itself, so the window is closed only while the process
  // lives.
  if (alive(pid)) s.sh(std::string(X11_HELPER) + " close " + s.window);
}

}  // namespace tessaro::testing
