// The viewer's log pane: everything the program and its libraries printed
// (LOG), coloured by level, with Copy, Clear and a problems-only filter.
//
// Owner: log_pane.cpp, the only code that writes a LogPane. The pane keeps
// its own copy of LOG, brought up to date once a frame under the buffer's
// lock and drawn without it, and the height of each record for the width
// last drawn (estimated until the row first comes into sight, then
// measured), so that only the rows in sight are laid out and drawn.
#pragma once

#include <cstdint>
#include <deque>

#include "logbuf.h"

namespace tessaro {

struct Toast;

struct LogPane {
  bool only_bad = false;  // hide info records
  LogView view;
  std::deque<float> heights;  // per record of `view`, at `wrap_width`; negative: estimated
  uint64_t first_serial = 0;  // serial of heights.front()
  float wrap_width = -1.0f;
  float font_size = 0.0f;
};

// Draws the pane at its place for the display size when `shown`; Copy
// confirms through `toast`.
void draw_log_pane(LogPane& pane, bool shown, Toast& toast);

}  // namespace tessaro
