// The interface font added to Dear ImGui's font atlas.
//
// Call load_ui_font once after creating the Dear ImGui context and before
// creating the renderer backend: it leaves the atlas built, with its RGBA
// pixels ready, so the backend uploads them as they are. Add any further
// fonts before calling it; the atlas is not meant to be rebuilt afterwards
// (a rebuild still works, but rasterises the font again).
#pragma once

#include <imgui.h>

#include <optional>
#include <string>
#include <vector>

#include "ui/fonts.h"

namespace tessaro {

struct UiFont {
  ImFont* font = nullptr;   // null when Dear ImGui's default font was used
  std::string info;         // one line, printed after "TESSARO:"
  bool from_cache = false;  // the atlas was read back from the cache
};

struct UiFontOptions {
  float size_px = 18.0f;
  // The fonts to try, in order; font_candidates() when not given.
  std::optional<std::vector<FontCandidate>> candidates;
  // Fonts for the icon marks the main font may lack, merged into it;
  // icon_font_candidates() when not given, none when empty.
  std::optional<std::vector<FontCandidate>> icon_candidates;
  // Where built atlases are kept; user_cache_dir() when not given, no cache
  // at all when empty.
  std::optional<std::string> cache_dir;
  // Without a cached atlas: build a small atlas of first_frame_glyph_ranges()
  // at once and rasterise the full one on a worker thread, to be swapped in
  // by poll_ui_font (or wait_ui_font). Otherwise the full atlas is
  // rasterised before load_ui_font returns.
  bool background = false;
};

// Dear ImGui's full Chinese ranges, its Cyrillic ranges, its default ranges,
// ICON_RANGES and content_glyph_ranges(), merged by merge_glyph_ranges;
// 0-terminated.
std::vector<ImWchar> build_glyph_ranges(ImGuiIO& io);

// Adds the first existing candidate font to io.Fonts at `size_px` (face of
// the candidate, oversampling 2 × 1, the ranges above), merges in the icon
// marks it lacks from the first usable icon font, and builds the atlas, from
// the cache when a matching one is there. Without a usable font it adds the
// default font instead. Never throws.
UiFont load_ui_font(ImGuiIO& io, float size_px = 18.0f);
UiFont load_ui_font(ImGuiIO& io, const UiFontOptions& options);

// The full atlas of a background load. Call between frames (never between
// NewFrame and Render). poll_ui_font starts the worker on its first call
// (after the first frame, so that frame has the processor to itself) and
// swaps the atlas in once the worker has finished; wait_ui_font starts it
// if need be and waits. Both return true when io.Fonts changed: the old
// atlas and its fonts are gone, io.Fonts->Fonts[0] is the font, and the
// renderer's font texture must be made again.
bool poll_ui_font(ImGuiIO& io);
bool wait_ui_font(ImGuiIO& io);
// Waits for a worker still running and drops the atlas it was making:
// before the context that load_ui_font filled is destroyed.
void finish_ui_font();

}  // namespace tessaro
