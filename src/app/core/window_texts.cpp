/*
 * Supplies the settings, shortcuts and About windows with texts and lookups, and draws nothing
 * itself. A folder row names a settings field, which a lookup turns into a pointer the window
 * edits through. Shortcut rows are translated or split into key names depending on their "help."
 * prefix. The About lines feed both the window and the plain text, while the provenance summary
 * compares the build's record with the same branding constants those lines use.
 */
#include "app/core/window_texts.h"

#include "brand.h"
#include "i18n.h"
#include "platform/utf8.h"

namespace tessaro {

// The pointer leads into `settings` itself, so a write through it is an edit, and it must not
// outlive that object.
std::string* source_field(Settings& settings, std::string_view field) {
  if (field == "models_root") return &settings.models_root;
  if (field == "gfx_root") return &settings.gfx_root;
  return nullptr;
}

std::string key_help_first(const KeyHelpRow& row) {
  if (row.first.substr(0, 5) == "help.") return t(row.first);
  return std::string(row.first);
}

std::vector<std::string> key_help_names(const KeyHelpRow& row) {
  std::vector<std::string> out;
  if (is_group(row) || row.first.substr(0, 5) == "help.") return out;
  std::string_view s = row.first;
  for (;;) {
    size_t sep = s.find(" / ");
    // For the last name `sep` is npos and substr takes the rest. ", / ." gives "," and then ".",
    // because the separator includes its blanks.
    out.emplace_back(s.substr(0, sep));
    if (sep == std::string_view::npos) break;
    s.remove_prefix(sep + 3);
  }
  return out;
}

std::string pad_right(std::string_view text, size_t width) {
  // Counted in code points, as bytes would pad arrows too little: "← / →" is 9 bytes but 5
  // characters, so a width of 12 adds 7 blanks.
  size_t n = utf8_to_codepoints(text).size();
  std::string out(text);
  if (n < width) out.append(width - n, ' ');
  return out;
}

std::string_view about_kind_name(AboutKind kind) {
  switch (kind) {
    case AboutKind::h1:
      return "h1";
    case AboutKind::h2:
      return "h2";
    case AboutKind::body:
      return "body";
    case AboutKind::dim:
      return "dim";
    case AboutKind::link:
      return "link";
  }
  // Reached only by a value outside the enumerators; it is treated as plain body text.
  return "body";
}

std::vector<AboutLine> about_en() {
  return {
      {AboutKind::h1, APP_NAME},
      {AboutKind::dim, std::string("Version ") + APP_VERSION + " (build " + BUILD_DATE + ")"},
      {AboutKind::body,
       "A standalone viewer for Perfect World (Angelica engine) model files — .ecm, .smd, .ski, .bon, .stck "
       "— "
       "with GFX effect preview, skeletal animation playback and hook inspection."},
      {AboutKind::h2, std::string("Made by ") + AUTHOR + " for " + SITE_HOST},
      {AboutKind::link, SITE},
      {AboutKind::h2, "Notices"},
      {AboutKind::body,
       "Perfect World and the Angelica engine belong to their owners; this viewer is an independent tool, "
       "not affiliated with them. It only reads game files and never changes them."},
      {AboutKind::body, COPYRIGHT},
      {AboutKind::dim,
       "Built on libepoxy (OpenGL), GLFW, Dear ImGui, nlohmann/json, stb_image and libpng, each used under "
       "its own licence."},
  };
}

std::string about_plain() {
  std::string out;
  for (const AboutLine& line : about_en()) {
    if (!out.empty()) out += '\n';
    out += line.text;
  }
  return out;
}

std::string about_link_url(std::string_view text) {
  if (text.find("://") != std::string_view::npos) return std::string(text);
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return "https://" + std::string(text);
}

std::vector<std::string> provenance_summary() {
  std::vector<std::string> out;
  std::string text = provenance_text();
  size_t start = 0;
  // With <= an empty text still yields one empty line, and a text ending in a line feed yields an
  // empty last line. The loop ends because `start` moves to size + 1 after the final piece.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  const Provenance& p = provenance();
  bool agrees = p.application == APP_NAME && p.version == APP_VERSION && p.build_date == BUILD_DATE;
  out.push_back(agrees ? "Provenance agrees with the displayed branding."
                       : "Provenance differs from the displayed branding.");
  return out;
}

}  // namespace tessaro
