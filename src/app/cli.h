// The program's entry: headless command-line tools, then the viewer.
#pragma once

#include <string>
#include <vector>

namespace tessaro {

// Runs the program with its command line; returns the exit code.
int app_main(int argc, char** argv);

// The headless tools. Each takes the arguments after its option word and
// returns the exit code. They read models exactly as the window does.
int cli_dump(const std::vector<std::string>& args);
// --info [--json] PATH...: each model loaded as the window loads it, summarised.
int cli_info(const std::vector<std::string>& args);
// --texture IN OUT.png: a texture decoded and written as an RGBA PNG.
int cli_texture(const std::vector<std::string>& args);
// --roundtrip FILE: the .ecm parsed and written back, on standard output.
int cli_roundtrip(const std::vector<std::string>& args);


}  // namespace tessaro
