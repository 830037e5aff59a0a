// The rules of the top bar, the status bar and the log pane that need no
// window: where each piece goes for a window size, the height of the model
// list, the pick button's label and the status line. The interface texts
// come in the current language (i18n.h).
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace tessaro {

// The log pane's greatest width in pixels.
inline constexpr float LOG_PANE_W = 460.0f;
inline constexpr float TOPBAR_W = 620.0f;
inline constexpr float STATBAR_H = 30.0f;
// The key hint is drawn only with more room than this beside the line.
inline constexpr float KEY_HINT_ROOM = 60.0f;

// A screen rectangle in pixels, origin at the window's top left. h is 0 for
// a piece whose height is fitted to its content.
struct BarRect {
  float x = 0, y = 0, w = 0, h = 0;
};

// x = max(8, (W - 620) / 2), y = 8, 620 wide.
BarRect topbar_rect(float width);
// w = min(460, max(240, 0.34 W)), x = W - w - 8, y = 52, H - 92 high.
BarRect log_pane_rect(float width, float height);
// The whole bottom edge, 30 high.
BarRect statbar_rect(float width, float height);
// The model list's height for n matches: min(360, 22 max(1, min(n, 16)) + 8).
float nav_list_height(size_t matches);
// "k/N · name  »": k counted from 1 (0 when the open model is not in the
// list), "—" for no current entry, "«" while the list is open.
std::string pick_label(int index, int count, const std::optional<std::string>& name, bool open);

// What the status line counts for the open model.
struct StatusCounts {
  size_t vertices = 0;
  size_t triangles = 0;
  size_t parts = 0;
  size_t bones = 0;
  std::optional<long long> clip_frames;  // the animator's current clip
  size_t actions = 0;                    // the animator's actions
  size_t effects = 0;
};
// The six parts joined by " · ": vertices, triangles, parts, bones, the
// animation (frames of the current clip, else the action count, else none),
// effects.
std::string status_line(const StatusCounts& c);
// Whether the key hint fits beside the status line: more than
// KEY_HINT_ROOM pixels left over.
bool key_hint_fits(float width, float line_width, float hint_width);

}  // namespace tessaro
