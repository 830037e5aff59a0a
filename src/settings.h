// The user's settings: one small JSON file in the user's profile.
//
// File: <APPDATA or home>/tessaro/settings.json, one JSON object in UTF-8:
//   {
//     "models_root": "...",
//     "gfx_root": "...",
//     "lang": "ru",
//     "single_window": true
//   }
// Written in exactly this key order with a two-blank indent, non-ASCII text
// as itself, and no line ending after the closing brace. Read leniently:
// keys in any order, unknown keys and keys of the wrong JSON type ignored.
//
// Nothing here raises: load() falls back to the defaults, save() returns an
// error text, problems() returns localisation keys.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessaro {

// Text fields and boolean fields, in file order.
inline constexpr std::array<std::string_view, 3> FIELDS = {"models_root", "gfx_root", "lang"};
inline constexpr std::array<std::string_view, 1> BOOL_FIELDS = {"single_window"};

// A developer's copy of the game client; used as defaults only where these
// folders exist.
inline constexpr std::string_view DEFAULT_MODELS_ROOT = "C:\\Games\\VuzAruzir\\pck_v156\\models";
inline constexpr std::string_view DEFAULT_GFX_ROOT = "C:\\Games\\VuzAruzir\\pck_v156\\gfx";

// Full path of the settings file; its folder need not exist.
std::string config_path();

struct Settings {
  std::string models_root;    // the client's models folder; "" = not set
  std::string gfx_root;       // the client's gfx folder, fallback root for effects; "" = not set
  std::string lang = "ru";    // "ru" or "en"
  bool single_window = true;  // a second launch hands its model to the running window

  // Developer paths where they exist, "ru", single window on.
  static Settings defaults();
  // The settings of config_path(); the defaults when the file is missing,
  // unreadable, not JSON or not an object. Never fails.
  static Settings load();
  // Settings read from JSON text over defaults() (the rules of load()).
  static Settings from_json(std::string_view text);

  // The file content as written by save().
  std::string to_json() const;
  // Writes config_path(), creating its folders; "" on success, otherwise a
  // one-line error (kind and the platform's message). The previous file is
  // left untouched on failure.
  std::string save() const;
  std::string save_to(const std::string& path) const;

  // (field name, localisation key) pairs for the settings window:
  // set.not_found for a path that is not an existing folder, set.expect_gfx
  // for a gfx root whose last component is not "gfx" (any case).
  std::vector<std::pair<std::string, std::string>> problems() const;

  bool operator==(const Settings&) const = default;
};

}  // namespace tessaro
