// Input rules that need no window (see input_rules.h).
#include "app/core/input_rules.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "formats/doc_text.h"
#include "formats/pw_str.h"
#include "formats/repr.h"
#include "platform/format.h"
#include "platform/lookup.h"
#include "scene/browser.h"

namespace tessaro {

// Turns raw input into viewer decisions: key codes into actions, dropped paths into one file to
// open, drag pixels into a shift of the orbit target, automation strings into values. Key handling
// joins two tables by name: key_action gets the code's constant name from key_name, then looks
// that name up in KEY_BINDINGS, so a binding whose name is missing from KEY_CONSTS never fires.
// The functions share no mutable state, and parse_pan alone reports bad input by throwing.
std::optional<int> key_from_name(std::string_view name) {
  const std::string up = ascii_upper(name);
  for (const KeyConst& k : KEY_CONSTS)
    if (k.name == up) return k.key;
  return std::nullopt;
}

std::string_view key_name(int key) {
  for (const KeyConst& k : KEY_CONSTS)
    if (k.key == key) return k.name;
  return {};
}

KeyAction key_action(int key) {
  const std::string_view name = key_name(key);
  if (name.empty()) return KeyAction::none;
  for (const KeyBinding& b : KEY_BINDINGS)
    if (b.key == name) return b.action;
  return KeyAction::none;
}

std::optional<std::string> first_entry_path(const std::vector<std::string>& paths) {
  for (const std::string& p : paths) {
    const std::string ext = lower_ext(p);
    if (std::find(ENTRY_EXTS.begin(), ENTRY_EXTS.end(), ext) != ENTRY_EXTS.end()) return p;
  }
  return std::nullopt;
}

std::string not_a_model_text(const std::string& path) {
  return "не модель (нужен .ecm/.smd/.ski): " + last_component(path);
}

Vector pan_offset(const Matrix& view, double dx, double dy, double pan_radius, int height) {
  const Vector right(view(0, 0), view(0, 1), view(0, 2));
  const Vector up(view(1, 0), view(1, 1), view(1, 2));
  // A drag over the full window height moves the target by 2 * pan_radius: radius 5 and height
  // 1000 give 0.01 per pixel. The max keeps a zero height from dividing by zero.
  const double scale = 2.0 * pan_radius / double(std::max(height, 1));
  return (right * -dx + up * dy) * scale;
}

std::pair<double, double> parse_pan(const std::string& text) {
  const size_t comma = text.find(',');
  // Exactly one comma is accepted, so "1,2,3" is refused here rather than as a bad second number.
  if (comma == std::string::npos || text.find(',', comma + 1) != std::string::npos)
    throw std::invalid_argument("нужны два числа через запятую: " + repr_text(text));
  auto number = [&](const std::string& part) {
    const std::optional<double> v = parse_decimal(part);
    if (!v || !std::isfinite(*v)) throw std::invalid_argument("не число: " + repr_text(trim_space(part)));
    return *v;
  };
  return {number(text.substr(0, comma)), number(text.substr(comma + 1))};
}

std::vector<std::string> split_key_list(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    // The last item has no comma after it, so the end of the text stands in for one; start then
    // becomes size + 1, which ends the loop.
    if (comma == std::string::npos) comma = text.size();
    std::string item = trim_space(std::string_view(text).substr(start, comma - start));
    if (!item.empty()) out.push_back(std::move(item));
    start = comma + 1;
  }
  return out;
}

std::string nav_toast(int index, int count, const std::string& name) {
  return format("%d/%d · %s", index + 1, count, name.c_str());
}

}  // namespace tessaro
