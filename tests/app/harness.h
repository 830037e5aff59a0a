// Runs the real tessaro program under a private Xvfb display (Mesa's
// software renderer) and hands back what it printed and its screenshot.
//
// Each test process starts one Xvfb on a free display (-displayfd) the first
// time it needs one and stops it when the process ends, so test processes
// can run side by side. Every run gets a fresh scratch folder as its working
// directory and home, and inherits no TESSARO_* variable from the caller;
// only the caches folder (font atlas, shader cache) is shared between runs.
#pragma once

#include <array>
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

// What to start: built declaratively, e.g.
//   run_viewer(ViewerRun().model(path).set("TESSARO_DEBUG_AXES", "1"))
struct ViewerRun {
  std::vector<std::string> args;                         // command line after the program name
  std::vector<std::pair<std::string, std::string>> env;  // extra variables, applied last
  int frames = 3;                                        // TESSARO_SELFTEST_FRAMES; 0 leaves it unset
  bool screenshot = true;                                // sets TESSARO_SELFTEST_SHOT to a scratch file
  bool watch_title = false;                              // polls the window's title while it runs
  int timeout_s = 120;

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
  ViewerRun& no_screenshot() {
    screenshot = false;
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

// A fresh folder for fixtures, removed when the test process ends.
std::string fixture_dir();

}  // namespace tessaro::testing
