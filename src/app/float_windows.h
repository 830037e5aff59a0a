// The three windows that float over the 3D view: settings, keyboard
// shortcuts and About. Each is drawn every frame while its flag is on, has a
// close button in its title bar and keeps its place and size across a
// change of language (fixed identities "settings", "help", "about").
#pragma once

#include <map>
#include <string>

#include "app/core/window_texts.h"
#include "app/viewer.h"

namespace tessaro {

// The windows in their drawing order: settings, About, help.
void draw_float_windows(App& app);

void draw_settings_window(App& app);
void draw_help_window(App& app);
void draw_about_window(App& app);

// One folder row of the settings window; `problems` maps a field to the
// key of its problem (Settings::problems()).
void draw_source_row(App& app, const SourceRow& row, const std::map<std::string, std::string>& problems);

// Applies a save of the settings to the open model: its effects are read
// again, so that a new effects folder shows at once. Called by the settings
// window after a save that succeeded, only with a model open.
void reload_effects_after_save(App& app);

}  // namespace tessaro
