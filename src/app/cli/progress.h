// The progress display of the bulk tools (texture export, thumbnails): on a
// terminal one bar line redrawn in place with the count, the rate and the
// time left, the lines of failures printed above it; elsewhere (a pipe, a
// file, a test) every item's line as it is done and nothing else.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string>

namespace tessaro {

class Progress {
 public:
  // `total` items; `out` the stream written; `terminal` whether to draw the bar.
  Progress(size_t total, std::FILE* out, bool terminal);

  // One item finished, from any thread. `line` is its status line; on a
  // terminal only failures' lines are printed, the bar counts the rest.
  void item_done(const std::string& line, bool failed);

  // Ends the bar's line (on a terminal) with the final count.
  void finish();

  size_t done() const;

  // The bar's text for `done` of `total` after `seconds`, `width` cells of
  // bar: "[#####.....] 12/200  34.5/s  0:05 left".
  static std::string bar_text(size_t done, size_t total, double seconds, int width);

 private:
  void draw_locked(bool force);

  size_t total_;
  std::FILE* out_;
  bool terminal_;
  mutable std::mutex mutex_;
  size_t done_ = 0;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_draw_;
};

// The number of parallel jobs when none is given: the machine's cores.
int default_jobs();

// Parses a `--jobs` value: a whole number from 1 to 256, else 0.
int parse_jobs(const std::string& text);

}  // namespace tessaro
