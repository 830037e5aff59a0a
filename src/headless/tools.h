// The tools that draw without a window: --render, --record, --thumbnails.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessaro {

// Runs the tool named among `args` (the arguments after the program name)
// and returns its exit code; nullopt when none of these is asked for.
std::optional<int> run_headless_tool(const std::vector<std::string>& args);

// tessaro --render MODEL OUT.png [--size WxH] [--action NAME] [--frame N]
//         [--angles YAW,PITCH] [--no-effects]
int headless_render(const std::vector<std::string>& args);
// tessaro --record MODEL OUT.gif [--action NAME] [--size WxH] [--scale S]
int headless_record(const std::vector<std::string>& args);
// tessaro --thumbnails ROOT OUTDIR [--size WxH] [--jobs N]
int headless_thumbnails(const std::vector<std::string>& args);

// "WxH" with both from 1 to 8192; nullopt otherwise.
std::optional<std::pair<int, int>> parse_size(const std::string& text);

}  // namespace tessaro
