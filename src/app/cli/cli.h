// The headless command-line tools: each reads models exactly as the window
// does, without a window or GL.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tessaro {

// The tool an argument asks for (the first of --help, --version, --dump,
// --info, --texture, --roundtrip, --card among the arguments), run with the
// arguments after it; its exit code, or nullopt when no tool is asked for
// and the window should open. Any other argument beginning with "-" prints
// the usage on standard error and gives 2.
std::optional<int> run_tool(const std::vector<std::string>& args);

// The headless tools. Each takes the arguments after its option word and
// returns the exit code. They read models exactly as the window does.
int cli_dump(const std::vector<std::string>& args);
// --info [--json] PATH...: each model loaded as the window loads it, summarised.
int cli_info(const std::vector<std::string>& args);
// --texture IN OUT.png (or IN... --out DIR [--jobs N]): textures decoded and
// written as RGBA PNGs.
int cli_texture(const std::vector<std::string>& args);
// --roundtrip FILE: the .ecm parsed and written back, on standard output.
int cli_roundtrip(const std::vector<std::string>& args);
// --version: the version and the build's provenance record.
int cli_version(const std::vector<std::string>& args);
// --card [--lang ru|en] PATH: the main panel's model card of a model.
int cli_card(const std::vector<std::string>& args);
// --simulate FILE.gfx [...]: one emitter of an effect document simulated,
// its snapshot as JSON.
int cli_simulate(const std::vector<std::string>& args);
// --effects MODEL [...]: the model's effect group advanced to a time, its
// effects, diagnostics and batches as JSON.
int cli_effects(const std::vector<std::string>& args);
// The model card of the model at `path` (start action chosen as the window
// chooses it, palette limit MAX_BONES); throws what load_model throws.
std::string card_for_path(const std::string& path);

}  // namespace tessaro
