// The main panel's layout rules that need no window: where its controls
// break into lines, how tall it is, and where it may stand. Sizes and
// places are pixels of the window, y growing downwards.
#pragma once

#include <vector>

namespace tessaro {

// For a row of controls `widths` wide, with `spacing` between neighbours on
// a line and `avail` pixels across: whether each control starts a new line
// (the first never does). A control goes on the current line when it fits
// there whole, else it begins the next one.
std::vector<bool> flow_breaks(const std::vector<float>& widths, float spacing, float avail);

// The panel's height: its content's height `fit`, no taller than the height
// the user gave it (`user_height`, 0 while the user has not resized it) nor
// than the `room` below its top edge, and never below `min_height`.
float panel_height(float fit, float user_height, float room, float min_height);

// Whether the toast's line stays reserved below the sections: while the
// panel cannot hold `content` (everything but the toast) and one more
// `toast_line`, the sections scroll and a toast that comes and goes must
// neither cover their lowest rows nor move them.
bool toast_line_reserved(float content, float toast_line, float user_height, float room, float min_height);

struct PanelPlace {
  float x = 0.0f;
  float y = 0.0f;
  bool operator==(const PanelPlace& o) const { return x == o.x && y == o.y; }
};

// The top-left corner that keeps a title bar of `width` x `title_height`
// whole inside a display of `display_w` x `display_h`, as near `at` as
// possible. Along an axis where the display is smaller than the bar, the
// bar starts at the display's edge (0).
PanelPlace keep_title_bar_inside(PanelPlace at, float width, float title_height, float display_w,
                                 float display_h);

}  // namespace tessaro
