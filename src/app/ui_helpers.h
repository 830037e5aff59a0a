// Small interface helpers shared by every panel of the viewer: copying with a
// confirmation toast (app/core/toast.h), drawing the toast, collapsing
// sections whose open state survives a change of language, muted hints, and
// two widgets Dear ImGui 1.86 does not have (a separator with text and a text
// link).
//
// All of them run on the interface thread. copy, flash and the toast work
// between frames too (a key handler may flash); the widget helpers need a
// Dear ImGui frame in progress.
#pragma once

#include <string>
#include <string_view>

#include "app/core/toast.h"

namespace tessaro {

// ---- toast -------------------------------------------------------------------
// Sets the toast to `text` at the current frame time (toast.now).
void flash(Toast& toast, const std::string& text);
// Puts `text` on the clipboard and toasts copied_text(what); an empty text
// leaves the clipboard alone and toasts t("copied.nothing").
void copy(Toast& toast, const std::string& text, const std::string& what = "");
// A separator and "✔ " + the toast in TOAST_COLOR while it is visible.
void draw_toast(const Toast& toast);
// The height draw_toast takes below the item before it, its text wrapped at
// `wrap_width` pixels; 0 while the toast is not visible.
float toast_height(const Toast& toast, float wrap_width);
// The height of a toast of one line, visible or not.
float toast_height_of_line();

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

}  // namespace tessaro
