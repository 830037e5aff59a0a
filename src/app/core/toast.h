// The toast: the main panel's confirmation line ("Скопировано: …", the
// position in a collection, a key's effect).
#pragma once

#include <array>
#include <string>
#include <utility>

namespace tessaro {

// Lifetime of a toast in seconds.
inline constexpr double TOAST_LIFETIME = 1.8;
inline constexpr std::array<float, 4> TOAST_COLOR{0.45f, 0.85f, 0.55f, 1.0f};

// The text stays set after it fades; a new one replaces it and restarts its
// lifetime.
struct Toast {
  std::string text;  // empty when none
  double t = -10.0;  // frame time (seconds) at which `text` was set
  // The time of the frame in progress: the frame loop sets it at the start
  // of each interface frame, and a flash between frames takes it.
  double now = 0.0;

  void set(std::string s, double now) {
    text = std::move(s);
    t = now;
  }
  // Non-empty and set at most TOAST_LIFETIME seconds before `now`.
  bool visible(double now) const { return !text.empty() && now - t <= TOAST_LIFETIME; }
};

// The toast a copy shows for `what`: t("copied") + ": " + what, or
// t("copied") alone when `what` is empty.
std::string copied_text(const std::string& what);
// The toast a copy of `text` shows: copied_text(what), or t("copied.nothing")
// when `text` is empty and nothing reaches the clipboard.
std::string copy_toast_text(const std::string& text, const std::string& what);

}  // namespace tessaro
