// The start action (see start_action.h).
#include "app/core/start_action.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "scene/animator.h"

namespace tessaro {

// Picks the opening action by scoring every action at frame 0, sorting the usable ones and
// selecting the winner on the animator. If that selection fails, actions are tried in list order,
// and the rest pose is the last resort.
int autoselect_action(Animator& anim) {
  struct Candidate {
    bool skip;
    double deviation;
    int idx;
  };
  std::vector<Candidate> candidates;
  const int n = int(anim.actions().size());
  for (int i = 0; i < n; ++i) {
    const double dev = anim.pose_deviation(i, 0.0);
    const AnimAction& a = anim.actions()[size_t(i)];
    // NaN counts as unusable along with infinity.
    if (!a.clip || a.clip->nframes <= 1 || !std::isfinite(dev)) continue;
    const bool idle = name_has_key(a.name, IDLE_KEYS);
    candidates.push_back({name_has_key(a.name, SKIP_KEYS), idle ? dev - IDLE_BONUS : dev, i});
  }
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& x, const Candidate& y) {
    if (x.skip != y.skip) return !x.skip;
    // Lower is better: an idle name at 0.20 scores 0.05 and beats another action at 0.10.
    // Non-finite scores were dropped earlier because NaN would break this ordering.
    return x.deviation < y.deviation;
  });
  if (!candidates.empty() && anim.set_action(candidates.front().idx)) return candidates.front().idx;
  for (int i = 0; i < n; ++i)
    if (anim.set_action(i) && anim.clip()) return i;
  anim.set_action(-1);
  return -1;
}

}  // namespace tessaro
