// The main panel's layout rules (see panel_layout.h).
#include "app/core/panel_layout.h"

#include <algorithm>

namespace tessaro {

namespace {

// Pure arithmetic for placing the panel and its controls, with no state kept between calls.
// toast_line_reserved reuses panel_height, so the reservation follows the same limits as the real
// height.
float keep_inside(float at, float extent, float display) {
  // std::clamp is undefined when its upper bound is below the lower one, so a too small display is
  // handled first.
  if (display < extent) return 0.0f;
  return std::clamp(at, 0.0f, display - extent);
}

}  // namespace

std::vector<bool> flow_breaks(const std::vector<float>& widths, float spacing, float avail) {
  std::vector<bool> breaks(widths.size(), false);
  float x = 0.0f;
  for (size_t i = 0; i < widths.size(); ++i) {
    // An exact fit stays on the line. Widths 40, 40, 40 with spacing 10 and avail 100 reach 90
    // after two controls; the third would need 140 and breaks.
    if (i > 0 && x + spacing + widths[i] > avail) {
      breaks[i] = true;
      x = widths[i];
    } else {
      x += (i > 0 ? spacing : 0.0f) + widths[i];
    }
  }
  return breaks;
}

float panel_height(float fit, float user_height, float room, float min_height) {
  float h = fit;
  if (user_height > 0.0f) h = std::min(h, user_height);
  // The minimum is applied last, so it wins even over a smaller room.
  return std::max(std::min(h, room), min_height);
}

bool toast_line_reserved(float content, float toast_line, float user_height, float room, float min_height) {
  return panel_height(content + toast_line, user_height, room, min_height) < content + toast_line;
}

PanelPlace keep_title_bar_inside(PanelPlace at, float width, float title_height, float display_w,
                                 float display_h) {
  return {keep_inside(at.x, width, display_w), keep_inside(at.y, title_height, display_h)};
}

}  // namespace tessaro
