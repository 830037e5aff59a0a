/*
 * Computes rectangles, heights and label texts purely from the sizes and counts passed in. Nothing
 * is kept between calls, so the functions can be called in any order, and the caller passes the
 * new size after a resize.
 */
#include "app/core/bar_layout.h"

#include <algorithm>

#include "i18n.h"

namespace tessaro {

// Centred at x = 330 in a 1280 window; below 636 the left margin stays at 8 and the bar runs past
// that margin on the right.
BarRect topbar_rect(float width) { return {std::max(8.0f, (width - TOPBAR_W) / 2), 8.0f, TOPBAR_W, 0.0f}; }

BarRect log_pane_rect(float width, float height) {
  const float w = std::min(LOG_PANE_W, std::max(240.0f, 0.34f * width));
  // The pane ends 40 above the window's bottom, which leaves 10 over the status bar.
  return {width - w - 8.0f, 52.0f, w, height - 92.0f};
}

BarRect statbar_rect(float width, float height) { return {0.0f, height - STATBAR_H, width, STATBAR_H}; }

float nav_list_height(size_t matches) {
  const size_t rows = std::max<size_t>(1, std::min<size_t>(matches, 16));
  // 16 rows give exactly 22 * 16 + 8 = 360; no matches still leave room for one row.
  return std::min(360.0f, 22.0f * float(rows) + 8.0f);
}

std::string pick_label(int index, int count, const std::optional<std::string>& name, bool open) {
  std::string s = std::to_string(index >= 0 ? index + 1 : 0);
  s += "/";
  s += std::to_string(count);
  s += " · ";
  s += name ? *name : "—";
  s += "  ";
  s += open ? "«" : "»";
  return s;
}

std::string status_line(const StatusCounts& c) {
  std::string anim;
  // Tests whether a clip is present, so one with 0 frames still counts as a clip.
  if (c.clip_frames) {
    anim = t("stat.anim_frames", tn("n.frames", *c.clip_frames));
  } else if (c.actions > 0) {
    anim = t("stat.anim_acts", tn("n.acts", c.actions));
  } else {
    anim = t("stat.no_anim");
  }
  const std::string parts[] = {tn("n.verts", c.vertices),
                               tn("n.tris", c.triangles),
                               tn("n.parts", c.parts),
                               tn("n.bones", c.bones),
                               anim,
                               tn("n.fx", c.effects)};
  std::string line;
  for (const std::string& p : parts) {
    if (!line.empty()) line += " · ";
    line += p;
  }
  return line;
}

bool key_hint_fits(float width, float line_width, float hint_width) {
  return width - line_width - hint_width > KEY_HINT_ROOM;
}

}  // namespace tessaro
