// The texts of the settings, keyboard shortcuts and About windows that need
// no window: the folder rows, the shortcut table, the About text and its
// plain form, and the small rules the windows draw them with.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "settings.h"

namespace tessaro {

// ---- settings window ---------------------------------------------------------
// One folder row: the settings field it edits, its label and hint keys.
struct SourceRow {
  std::string_view field;
  std::string_view label_key;
  std::string_view hint_key;
};
inline constexpr std::array<SourceRow, 2> SOURCES = {{
    {"models_root", "set.src_models", "set.models_hint"},
    {"gfx_root", "set.src_gfx", "set.gfx_hint"},
}};

// The text field of `settings` a folder row edits; nullptr for a field that
// is not one of SOURCES.
std::string* source_field(Settings& settings, std::string_view field);

// ---- shortcuts window --------------------------------------------------------
// A row of the shortcuts table. An empty description starts a group whose
// title is the text key `first`; in other rows `first` is shown as it is
// unless it begins with "help.", which makes it a text key too.
struct KeyHelpRow {
  std::string_view first;
  std::string_view desc_key;
};
inline constexpr std::array<KeyHelpRow, 19> KEYS_HELP = {{
    {"help.grp_nav", ""},
    {"← / →", "help.k_nav"},
    {"Esc", "help.k_esc"},
    {"help.grp_anim", ""},
    {"Space", "help.k_play"},
    {"↑ / ↓", "help.k_act"},
    {", / .", "help.k_frame"},
    {"Home", "help.k_home"},
    {"help.grp_view", ""},
    {"F", "help.k_fit"},
    {"R", "help.k_rotate"},
    {"E", "help.k_fx"},
    {"G", "help.k_axes"},
    {"help.grp_rec", ""},
    {"P", "help.k_rec"},
    {"help.grp_mouse", ""},
    {"help.m_lmb", "help.k_orbit"},
    {"help.m_rmb", "help.k_pan"},
    {"help.m_wheel", "help.k_zoom"},
}};

inline bool is_group(const KeyHelpRow& row) { return row.desc_key.empty(); }
// The first column as shown, in the current language where it is a key.
std::string key_help_first(const KeyHelpRow& row);
// The key names of a row's first column ("← / →" -> "←", "→"; mouse rows
// and groups have none).
std::vector<std::string> key_help_names(const KeyHelpRow& row);
// `text` followed by blanks up to `width` characters (code points); longer
// text is returned as it is.
std::string pad_right(std::string_view text, size_t width);

// ---- About window ------------------------------------------------------------
enum class AboutKind { h1, h2, body, dim, link };
std::string_view about_kind_name(AboutKind kind);

struct AboutLine {
  AboutKind kind;
  std::string text;
};
// The About text (English in every interface language), nine lines: name,
// version, description, credit, website, notices heading, two notices, the
// components the program is built on.
std::vector<AboutLine> about_en();
// The texts of about_en() joined by line feeds.
std::string about_plain();
// The address a link line opens: the text itself when it holds "://",
// otherwise "https://" and the text without surrounding blanks.
std::string about_link_url(std::string_view text);
// The provenance summary the About window shows on request: the build's
// provenance record, then whether it agrees with the displayed branding.
std::vector<std::string> provenance_summary();

}  // namespace tessaro
