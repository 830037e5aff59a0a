// The start action of a freshly opened model: the calmest idle-like action,
// chosen from the names and the pose deviation at frame 0.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/lookup.h"

namespace tessaro {

class Animator;

// Fragments of calm, upright actions, preferred as the start action.
inline constexpr std::array<std::string_view, 7> IDLE_KEYS = {"站立", "站姿", "待机", "待機",
                                                              "呼吸", "idle", "stand"};
// Fragments of gestures and attachment poses, never chosen first when
// anything else qualifies.
inline constexpr std::array<std::string_view, 4> SKIP_KEYS = {"交谈", "伸手", "抱胸", "挂点"};
// Subtracted from the pose deviation of an action named with an idle fragment.
inline constexpr double IDLE_BONUS = 0.15;

// Whether the ASCII-lower-cased `name` holds one of the fragments.
bool name_has_key(std::string_view name, const auto& keys) {
  const std::string low = ascii_lower(name);
  for (std::string_view k : keys)
    if (low.find(k) != std::string::npos) return true;
  return false;
}

// Chooses and selects the start action: among the actions whose clip has
// more than one frame and a finite pose deviation at frame 0, the one
// ordered first by (skip fragment, deviation - IDLE_BONUS for idle names),
// list order breaking ties; failing that, the first action that selects
// with a clip; failing that none (rest pose). Loads every action's clip.
// Leaves `playing` alone. Returns the selected index or -1.
int autoselect_action(Animator& anim);

}  // namespace tessaro
