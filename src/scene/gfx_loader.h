// Effect resolution: a model configuration's effect bindings become
// ResolvedEffect records, each with its parsed effect document and its
// decoded sprites.
//
// Sections: ResolvedEffect, lookups (find_gfx_root, resolve_gfx_path,
// resolve_sprite_path), loading (load_effects, count_effects).
//
// The effect root is a client's "gfx" folder: FxFilePath values are
// relative to it, sprite names to its "textures" subfolder. Names from files
// are client paths: backslashes separate, and on a case-sensitive file
// system each component is looked up by the platform's case rule
// (platform/lookup.h), so the path returned is the one on disk.
//
// Nothing here throws for a bad file: a binding whose effect is missing or
// unreadable is left out, a missing or undecodable sprite is left out of its
// effect, and each is reported to the diagnostics list.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "formats/ecm.h"
#include "formats/gfx.h"
#include "formats/texture.h"
#include "platform/lookup.h"
#include "scene/model.h"

namespace tessaro {

// ---- ResolvedEffect --------------------------------------------------------

struct ResolvedEffect {
  std::string hook;      // HookName as the configuration holds it
  std::string gfx_path;  // the effect file found
  // Shared by every binding of one load that names the same file.
  std::shared_ptr<const GfxDoc> doc;
  double scale = 1.0;                  // GfxScale
  std::array<double, 3> offset{};      // HookOffset
  double yaw = 0, pitch = 0, rot = 0;  // HookYaw, HookPitch, HookRot, radians
  // TexFile -> decoded image; one image object per sprite file and load, so
  // identity of the pointer is identity of the sprite.
  std::map<std::string, std::shared_ptr<const Image>> sprites;
  std::vector<std::string> warnings;  // this effect's sprite problems
  std::string act;                    // "" always-on; the event's action, "?" unnamed
  std::vector<std::string> base_acts;
  double start_ms = 0.0;
  double span_ms = -1.0;  // negative: unlimited
  bool once = false;
};

// ---- lookups ---------------------------------------------------------------

// The effect root of a model path: the last component named "gfx" in any
// case (as the path spells it), else the nearest folder "gfx" inside the
// path's folder or one of its parents; "" when there is none.
std::string find_gfx_root(const std::string& path);
// The effect file below the root, or "" (also for an empty argument).
std::string resolve_gfx_path(const std::string& fx_file, const std::string& gfx_root,
                             DirCache* cache = nullptr);
// The sprite under root/textures, else directly under the root, or "".
std::string resolve_sprite_path(const std::string& tex_file, const std::string& gfx_root,
                                DirCache* cache = nullptr);

// ---- loading ---------------------------------------------------------------

// The configuration's always-on effects, then its event effects, each in
// configuration order. `ecm_info` may be null (no effects, no message).
// `diag` (optional) receives the problems as they arise. `gfx_root_fallback`
// is the effect folder from the settings, used only when the model's own
// path has no root. Each effect file and sprite file is read at most once.
std::vector<ResolvedEffect> load_effects(const EcmInfo* ecm_info, const std::string& ecm_path,
                                         std::vector<Warning>* diag = nullptr,
                                         const std::string& gfx_root_fallback = {});
size_t count_effects(const std::vector<ResolvedEffect>& effects);

// GfxScale and the hook angles: the number, or the default for empty text,
// text that is no number, and a value that is not finite.
double effect_float(const std::string& text, double def);
// HookOffset: up to three comma-separated numbers, missing or unreadable
// components 0.
std::array<double, 3> effect_offset(const std::string& text);

}  // namespace tessaro
