// Input rules of the viewer that need no window: key names, the choice among
// dropped files, the pan offset of a drag, and the parsing of the automation
// switches that simulate input.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/pw_math.h"

namespace tessaro {

// ---- keys ------------------------------------------------------------------------
struct KeyConst {
  std::string_view name;
  int key;
};

// The key constants by name, as the automation variable names them, with
// the window toolkit's (GLFW's) key codes.
inline constexpr KeyConst KEY_CONSTS[] = {
    {"SPACE", 32},
    {"APOSTROPHE", 39},
    {"COMMA", 44},
    {"MINUS", 45},
    {"PERIOD", 46},
    {"SLASH", 47},
    {"NUMBER_0", 48},
    {"NUMBER_1", 49},
    {"NUMBER_2", 50},
    {"NUMBER_3", 51},
    {"NUMBER_4", 52},
    {"NUMBER_5", 53},
    {"NUMBER_6", 54},
    {"NUMBER_7", 55},
    {"NUMBER_8", 56},
    {"NUMBER_9", 57},
    {"SEMICOLON", 59},
    {"EQUAL", 61},
    {"A", 65},
    {"B", 66},
    {"C", 67},
    {"D", 68},
    {"E", 69},
    {"F", 70},
    {"G", 71},
    {"H", 72},
    {"I", 73},
    {"J", 74},
    {"K", 75},
    {"L", 76},
    {"M", 77},
    {"N", 78},
    {"O", 79},
    {"P", 80},
    {"Q", 81},
    {"R", 82},
    {"S", 83},
    {"T", 84},
    {"U", 85},
    {"V", 86},
    {"W", 87},
    {"X", 88},
    {"Y", 89},
    {"Z", 90},
    {"LEFT_BRACKET", 91},
    {"BACKSLASH", 92},
    {"RIGHT_BRACKET", 93},
    {"ACCENT_GRAVE", 96},
    {"ESCAPE", 256},
    {"ENTER", 257},
    {"TAB", 258},
    {"BACKSPACE", 259},
    {"INSERT", 260},
    {"DELETE", 261},
    {"RIGHT", 262},
    {"LEFT", 263},
    {"DOWN", 264},
    {"UP", 265},
    {"PAGE_UP", 266},
    {"PAGE_DOWN", 267},
    {"HOME", 268},
    {"END", 269},
    {"CAPS_LOCK", 280},
    {"F1", 290},
    {"F2", 291},
    {"F3", 292},
    {"F4", 293},
    {"F5", 294},
    {"F6", 295},
    {"F7", 296},
    {"F8", 297},
    {"F9", 298},
    {"F10", 299},
    {"F11", 300},
    {"F12", 301},
    {"NUMPAD_0", 320},
    {"NUMPAD_1", 321},
    {"NUMPAD_2", 322},
    {"NUMPAD_3", 323},
    {"NUMPAD_4", 324},
    {"NUMPAD_5", 325},
    {"NUMPAD_6", 326},
    {"NUMPAD_7", 327},
    {"NUMPAD_8", 328},
    {"NUMPAD_9", 329},
    {"LEFT_SHIFT", 340},
    {"RIGHT_SHIFT", 344},
    {"LEFT_CTRL", 341},
    {"RIGHT_CTRL", 345},
    {"LEFT_ALT", 342},
    {"RIGHT_ALT", 346},
};

// The key code of a key constant's name ("LEFT", "F1", "A", "NUMBER_1",
// ...; letter case ignored); nullopt for a name that is no key.
std::optional<int> key_from_name(std::string_view name);
// The constant's name of a key code, "" for a key without one.
std::string_view key_name(int key);
// Whether the table gives `name` the code `key` (checked against the window
// toolkit's own constants where they are known).
constexpr bool key_code_is(std::string_view name, int key) {
  for (const KeyConst& k : KEY_CONSTS)
    if (k.name == name) return k.key == key;
  return false;
}

// What a key pressed over the scene does. Modifiers are not examined (Shift
// or Control with a key acts like the key); the About chord, Control+Alt+U,
// is taken before this table and works even while a text field has the
// keyboard.
enum class KeyAction {
  none,
  prev_model,
  next_model,
  play_pause,
  prev_action,
  next_action,
  frame_back,
  frame_on,
  first_frame,
  fit,
  rotate,
  effects,
  axes,
  record,
  toggle_help,
  close_window,  // help, About, settings or the navigation list, the first open
};

struct KeyBinding {
  std::string_view key;  // a name of KEY_CONSTS
  KeyAction action;
};
inline constexpr KeyBinding KEY_BINDINGS[] = {
    {"LEFT", KeyAction::prev_model}, {"RIGHT", KeyAction::next_model}, {"SPACE", KeyAction::play_pause},
    {"UP", KeyAction::prev_action},  {"DOWN", KeyAction::next_action}, {"COMMA", KeyAction::frame_back},
    {"PERIOD", KeyAction::frame_on}, {"HOME", KeyAction::first_frame}, {"F", KeyAction::fit},
    {"R", KeyAction::rotate},        {"E", KeyAction::effects},        {"G", KeyAction::axes},
    {"P", KeyAction::record},        {"F1", KeyAction::toggle_help},   {"ESCAPE", KeyAction::close_window},
};

// The action of a key code; KeyAction::none for a key the viewer ignores.
KeyAction key_action(int key);

// ---- drops -----------------------------------------------------------------------
// The first path whose extension, in lower case, is an entry kind.
std::optional<std::string> first_entry_path(const std::vector<std::string>& paths);
// "не модель (нужен .ecm/.smd/.ski): %s" with the file name of `path`.
std::string not_a_model_text(const std::string& path);

// ---- pan and automation ------------------------------------------------------------
// How far the orbit target moves for a pan by (dx, dy) pixels (y down):
// (-dx * right + dy * up) * 2 * pan_radius / max(height, 1), with right and
// up the first two rows of the view matrix's rotation (world, Y up).
Vector pan_offset(const Matrix& view, double dx, double dy, double pan_radius, int height);

// "dx,dy" as two numbers; throws std::invalid_argument with the reason.
std::pair<double, double> parse_pan(const std::string& text);
// Comma-separated items, trimmed, blank ones skipped.
std::vector<std::string> split_key_list(const std::string& text);
// "%d/%d · %s": 1-based position, entry count, entry name.
std::string nav_toast(int index, int count, const std::string& name);

}  // namespace tessaro
