#include "settings.h"

#include <filesystem>
#include <nlohmann/json.hpp>

#include "platform/file_writer.h"
#include "platform/fs.h"
#include "platform/lookup.h"
#include "platform/process.h"

namespace tessaro {

namespace {

// A settings file is a few hundred bytes; anything far larger is not one of
// ours and is not read into memory.
constexpr std::uintmax_t MAX_SETTINGS_BYTES = 1 << 20;

bool is_folder(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_directory(fs_path(path), ec);
}

// A developer default counts only as an absolute path to an existing folder:
// elsewhere the same text could name a relative file in the working folder.
std::string existing_default(std::string_view path) {
  std::string p(path);
  return fs_path(p).is_absolute() && is_folder(p) ? p : std::string();
}

}  // namespace

std::string config_path() {
  auto appdata = get_env("APPDATA");
  std::string base = appdata && !appdata->empty() ? *appdata : home_dir();
  return join_path(join_path(base, "tessaro"), "settings.json");
}

Settings Settings::defaults() {
  Settings s;
  s.models_root = existing_default(DEFAULT_MODELS_ROOT);
  s.gfx_root = existing_default(DEFAULT_GFX_ROOT);
  return s;
}

Settings Settings::from_json(std::string_view text) {
  Settings s = defaults();
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return s;
  std::string* text_fields[] = {&s.models_root, &s.gfx_root, &s.lang};
  for (size_t i = 0; i < FIELDS.size(); ++i) {
    auto it = doc.find(std::string(FIELDS[i]));
    if (it != doc.end() && it->is_string()) *text_fields[i] = it->get<std::string>();
  }
  auto it = doc.find(std::string(BOOL_FIELDS[0]));
  if (it != doc.end() && it->is_boolean()) s.single_window = it->get<bool>();
  if (s.lang != "ru" && s.lang != "en") s.lang = "ru";
  return s;
}

Settings Settings::load() {
  std::string path = config_path();
  try {
    return from_json(read_file(path, MAX_SETTINGS_BYTES));
  } catch (const std::exception&) {
    return defaults();
  }
}

std::string Settings::to_json() const {
  nlohmann::ordered_json doc;
  doc["models_root"] = models_root;
  doc["gfx_root"] = gfx_root;
  doc["lang"] = lang;
  doc["single_window"] = single_window;
  // ensure_ascii off: Cyrillic and CJK paths are written as themselves.
  return doc.dump(2, ' ', /*ensure_ascii=*/false);
}

std::string Settings::save() const { return save_to(config_path()); }

std::string Settings::save_to(const std::string& path) const {
  std::string body;
  try {
    body = to_json();
  } catch (const std::exception& e) {
    // Only text that is not valid UTF-8 gets here.
    return std::string("ValueError: ") + e.what();
  }
  // load() reads no more than this; a larger file would be lost on the
  // next start.
  if (body.size() > MAX_SETTINGS_BYTES)
    return "ValueError: the settings would take " + std::to_string(body.size()) + " bytes, more than the " +
           std::to_string(MAX_SETTINGS_BYTES) + " that are read back";
  std::filesystem::path folder = fs_path(path).parent_path();
  if (!folder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return os_error_text(ec, path_utf8(folder));
  }
  std::string err = replace_file(path, body);
  // A save that was cut short (a crash, a power cut) left its temporary file
  // beside this one; the next good save clears it away.
  if (err.empty()) remove_stale_temporaries(path);
  return err;
}

std::vector<std::pair<std::string, std::string>> Settings::problems() const {
  std::vector<std::pair<std::string, std::string>> out;
  if (!models_root.empty() && !is_folder(models_root)) out.emplace_back("models_root", "set.not_found");
  if (!gfx_root.empty()) {
    if (!is_folder(gfx_root)) {
      out.emplace_back("gfx_root", "set.not_found");
    } else {
      std::filesystem::path p = fs_path(gfx_root).lexically_normal();
      std::string last = path_utf8(p.filename());
      if (last.empty()) last = path_utf8(p.parent_path().filename());
      if (fold_case(last) != "gfx") out.emplace_back("gfx_root", "set.expect_gfx");
    }
  }
  return out;
}

}  // namespace tessaro
