// The top bar (stepping through the collection's models, search, the model
// list) and the status bar (the open model's counts and the key hint).
//
// Owner: bars.cpp, the only code that writes a TopBar. The layout and text
// rules live in core/bar_layout.h; this file draws them, on the interface
// thread inside a Dear ImGui frame.
#pragma once

#include <array>
#include <string>

namespace tessaro {

class App;
struct ViewerEnv;

// What the top bar keeps between frames: the search field. It lives as long
// as the window (another model opening leaves the list as typed).
struct TopBar {
  std::array<char, 256> search{};  // NUL-terminated UTF-8
  std::string search_text() const { return std::string(search.data()); }
};

// The search text a run starts with (TESSARO_SELFTEST_SEARCH).
void start_topbar(TopBar& bar, const ViewerEnv& env);
// Nothing while the collection is empty.
void draw_topbar(App& app);
void draw_statbar(App& app);

}  // namespace tessaro
