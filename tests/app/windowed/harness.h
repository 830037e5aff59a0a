// Runs the real tessaro program under a private Xvfb display (Mesa's
// software renderer) and hands back what it printed and its screenshot.
//
// Each test process starts one Xvfb on a free display (-displayfd) the first
// time it needs one and stops it when the process ends, so test processes
// can run side by side. Every run gets a fresh scratch folder as its home
// and (unless the run names another) its working directory, and inherits no TESSARO_* variable from the
// caller; only the caches folder (font atlas, shader cache) is shared between runs.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessaro::testing {

// A screenshot: RGB, 8 bits a channel, rows top first, and its PNG text
// chunks (tEXt and iTXt) in file order.
struct Shot {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
  std::vector<std::pair<std::string, std::string>> texts;

  std::array<int, 3> at(int x, int y) const;
  // Mean colour of the square of side 2r + 1 around (x, y).
  std::array<double, 3> mean(int x, int y, int r) const;
  // Number of pixels within `tol` of `rgb` on every channel.
  size_t count_near(std::array<int, 3> rgb, int tol) const;
  // The rectangle at (x, y) of w x h pixels, clipped to the picture.
  Shot crop(int x, int y, int w, int h) const;
};

// Real input for a running program (harness_input.cpp): the X display, the
// program's window, and the tools that act on it as a user would.
struct Session {
  std::string display;   // ":N"
  std::string window;    // X window id, decimal
  std::string out_path;  // the program's output so far

  // Runs `command` through the shell with DISPLAY set; its exit status.
  int sh(const std::string& command) const;
  // xdotool with these arguments, e.g. "mousemove --window " + window + " 10 10".
  int xdo(const std::string& args) const;
  // Gives the window the keyboard focus.
  void focus() const;
  // Holds `key` (an X key name: "F", "Right", "ctrl+alt+u") down across a
  // few frames, then releases it.
  void key(const std::string& key) const;
  // Drags with `button` (1 left, 3 right) from (x0, y0) to (x1, y1), window
  // pixels, in one pointer move.
  void drag(int button, int x0, int y0, int x1, int y1) const;
  // Drops the files on the window at (x, y) through the X drag-and-drop
  // protocol; the helper's exit status (0 when the window took them).
  int drop(int x, int y, const std::vector<std::string>& files) const;
  // Starts the same drop and lets the helper exit in the middle of it, its
  // window destroyed, as a file manager that crashes mid-drop.
  void drop_and_vanish(int x, int y, const std::vector<std::string>& files) const;
  // The CLIPBOARD selection as a paste would get it ("" when nobody owns it).
  std::string clipboard() const;
  // Waits until the program printed a line beginning with `prefix`.
  bool wait_line(const std::string& prefix, int timeout_ms = 20000) const;
  void pause(int ms) const;
};

// What to start: built declaratively, e.g.
//   run_viewer(ViewerRun().model(path).set("TESSARO_DEBUG_AXES", "1"))
struct ViewerRun {
  std::vector<std::string> args;                         // command line after the program name
  std::vector<std::pair<std::string, std::string>> env;  // extra variables, applied last
  int frames = 3;                                        // TESSARO_SELFTEST_FRAMES; 0 leaves it unset
  bool screenshot = true;                                // sets TESSARO_SELFTEST_SHOT to a scratch file
  bool watch_title = false;                              // polls the window's title while it runs
  bool closed_streams = false;                           // starts the program with descriptors 1 and 2 closed
  int timeout_s = 120;
  std::string cwd;  // the working folder; "" for the run's scratch folder
  // Real input while the program runs: called once its first frame is
  // drawn; the window is closed when it returns (the self-test summary and
  // screenshot are taken then).
  std::function<void(const Session&)> script;

  ViewerRun& model(const std::string& path) {
    args.push_back(path);
    return *this;
  }
  ViewerRun& set(const std::string& name, const std::string& value) {
    env.emplace_back(name, value);
    return *this;
  }
  ViewerRun& run_frames(int n) {
    frames = n;
    return *this;
  }
  ViewerRun& in_folder(const std::string& dir) {
    cwd = dir;
    return *this;
  }
  // No standard output or error at all, as a program started from a file
  // manager may have; what it prints is then only in its log.
  ViewerRun& without_streams() {
    closed_streams = true;
    return *this;
  }
  ViewerRun& no_screenshot() {
    screenshot = false;
    return *this;
  }
  ViewerRun& interact(std::function<void(const Session&)> fn) {
    script = std::move(fn);
    frames = 1000000;  // the window is closed by the harness, not the count
    return *this;
  }
  // Long enough a run for the title to be seen.
  ViewerRun& title() {
    watch_title = true;
    if (frames < 40) frames = 40;
    return *this;
  }
};

struct ViewerResult {
  int exit_code = -1;              // -1 when killed after the timeout
  std::vector<std::string> lines;  // standard output and error, line by line
  std::optional<Shot> shot;
  std::string title;    // the last title seen (watch_title)
  std::string scratch;  // the run's working folder

  bool has_line(const std::string& exact) const;
  // The first line that begins with `prefix`, or "".
  std::string line_starting(const std::string& prefix) const;
  std::string all_lines() const;
};

ViewerResult run_viewer(const ViewerRun& run);

// A PNG file as a Shot (alpha dropped); nullopt when it cannot be read.
std::optional<Shot> read_shot(const std::string& path);

// For run_viewer: the variables an interactive run adds (a first-frame
// marker), and the interaction itself, run while the program `pid` lives.
void add_interaction_env(std::vector<std::pair<std::string, std::string>>& env);
void run_interaction(const ViewerRun& run, const std::string& display, int pid, const std::string& out_path,
                     std::chrono::steady_clock::time_point deadline);

// The private display of this test process (started on first use), for a
// test that opens a window of its own.
std::string display_name();

// A fresh folder for fixtures, removed when the test process ends.
std::string fixture_dir();

}  // namespace tessaro::testing
