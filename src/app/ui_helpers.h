// Small interface helpers shared by every panel of the viewer: copying with a
// confirmation toast, the toast itself, collapsing sections whose open state
// survives a change of language, muted hints, the colour and icon of each
// diagnostic level, and two widgets Dear ImGui 1.86 does not have (a
// separator with text and a text link).
//
// All of them run on the interface thread. copy, flash and the toast work
// between frames too (a key handler may flash); the widget helpers need a
// Dear ImGui frame in progress.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace tessaro {

class App;

// ---- toast -------------------------------------------------------------------
// Lifetime of a toast in seconds.
inline constexpr double TOAST_LIFETIME = 1.8;
inline constexpr std::array<float, 4> TOAST_COLOR{0.45f, 0.85f, 0.55f, 1.0f};

// The confirmation line at the bottom of the main panel. The text stays set
// after it fades; a new one replaces it and restarts its lifetime.
struct Toast {
  std::string text;  // empty when none
  double t = -10.0;  // frame time (seconds) at which `text` was set

  void set(std::string s, double now) {
    text = std::move(s);
    t = now;
  }
  // Non-empty and set at most TOAST_LIFETIME seconds before `now`.
  bool visible(double now) const { return !text.empty() && now - t <= TOAST_LIFETIME; }
};

// Sets the toast to `text` at the current frame time (app.now).
void flash(App& app, const std::string& text);
// Puts `text` on the clipboard and toasts t("copied") + ": " + what, or
// t("copied") alone when `what` is empty.
void copy(App& app, const std::string& text, const std::string& what = "");
// The toast text copy() shows for `what` (GL-free).
std::string copied_text(const std::string& what);
// A separator and "✔ " + the toast in TOAST_COLOR while it is visible.
void draw_toast(const App& app);

// ---- sections and text ---------------------------------------------------------
// "visible text###key": Dear ImGui keys the widget by the part after "###".
std::string with_id(std::string_view text, std::string_view id);
// A collapsing section labelled t(key) and identified by `key`; returns
// whether it is open.
bool sec(const std::string& key, bool default_open = false);
// `text` wrapped at the window's edge in the muted (disabled) text colour.
void hint(const std::string& text);
// `text` in the muted colour, unwrapped (short labels only).
void muted(const std::string& text);
// A horizontal rule with `text` set into it near the left edge.
void separator_text(const std::string& text);
// Text drawn like a link; returns true when it was clicked.
bool text_link(const std::string& text);
// A tooltip with `text` while the last item is hovered.
void item_tooltip(const std::string& text);

// ---- diagnostic levels -------------------------------------------------------------
// RGBA of "error", "warn", "info"; any other level takes the info colour.
std::array<float, 4> diag_color(std::string_view level);
// "✖", "▲", "•"; any other level "•".
const char* diag_icon(std::string_view level);
// 0 error, 1 warn, 2 info, 3 any other level.
int diag_rank(std::string_view level);

}  // namespace tessaro
