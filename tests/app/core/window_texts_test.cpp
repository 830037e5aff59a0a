// The texts of the settings, shortcuts and About windows, without a window.
#include "app/core/window_texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "app/core/input_rules.h"
#include "brand.h"
#include "i18n.h"

namespace tessaro {
namespace {

// Checks the texts behind the About, shortcuts and settings windows as plain data, with no window
// open. The tests tie those texts to their sources: the About lines to the brand constants, the
// shortcuts table to the key handler's bindings, and the folder rows to fields of Settings.
// Language is global state, so a test that needs English sets it through this scope, whose
// destructor goes back to "ru".
struct LangScope {
  explicit LangScope(const char* lang) { set_lang(lang); }
  ~LangScope() { set_lang("ru"); }
};

TEST(AboutText, NineLinesInTheirKindsAndThePlainCopy) {
  std::vector<AboutLine> lines = about_en();
  // An assertion, not an expectation, because the code below indexes both the lines and the nine
  // kinds.
  ASSERT_EQ(lines.size(), 9u);
  const char* kinds[] = {"h1", "dim", "body", "h2", "link", "h2", "body", "body", "dim"};
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(about_kind_name(lines[i].kind), kinds[i]) << i;
    EXPECT_FALSE(lines[i].text.empty()) << i;
    // A newline inside a line would break the plain copy, where newlines only separate lines: nine
    // lines give the eight counted below.
    EXPECT_EQ(lines[i].text.find('\n'), std::string::npos) << i;
  }
  EXPECT_EQ(lines[0].text, "Quillmark View");
  EXPECT_EQ(lines[1].text, std::string("Version ") + APP_VERSION + " (build " + BUILD_DATE + ")");
  EXPECT_EQ(
      lines[2].text,
      "A standalone viewer for Perfect World (Angelica engine) model files — .ecm, .smd, .ski, .bon, .stck — "
      "with GFX effect preview, skeletal animation playback and hook inspection.");
  EXPECT_NE(lines[3].text.find(AUTHOR), std::string::npos);
  EXPECT_EQ(lines[4].text, SITE);

  std::string plain = about_plain();
  std::string expected;
  // An empty result marks the first line, which gets no separator. This works because the lines
  // were checked to be non-empty.
  for (const AboutLine& l : lines) expected += (expected.empty() ? "" : "\n") + l.text;
  EXPECT_EQ(plain, expected);
  EXPECT_EQ(std::count(plain.begin(), plain.end(), '\n'), 8);

  // The same in both interface languages.
  LangScope en("en");
  EXPECT_EQ(about_plain(), plain);
}

TEST(AboutText, LinkAddresses) {
  EXPECT_EQ(about_link_url("https://quillmark.example/"), "https://quillmark.example/");
  EXPECT_EQ(about_link_url("ftp://x.example/a"), "ftp://x.example/a");
  EXPECT_EQ(about_link_url("  quillmark.example/about "), "https://quillmark.example/about");
}

TEST(AboutText, ProvenanceSummaryAgreesWithTheBranding) {
  std::vector<std::string> s = provenance_summary();
  ASSERT_GE(s.size(), 2u);
  EXPECT_EQ(s.front(), "application: Quillmark View");
  EXPECT_EQ(s.back(), "Provenance agrees with the displayed branding.");
}

TEST(KeysHelp, FirstColumnTranslatedOnlyWhereItIsAKey) {
  struct Case {
    // Rows are positions in KEYS_HELP, so adding or moving a table row means updating these
    // numbers and the ones in the tests below.
    size_t row;
    const char* ru;
    const char* en;
  } cases[] = {{1, "← / →", "← / →"}, {4, "Space", "Space"}, {7, "Home", "Home"},
               {16, "ЛКМ", "LMB"},    {17, "ПКМ", "RMB"},    {18, "Колесо", "Wheel"}};
  for (const Case& c : cases) {
    set_lang("ru");
    EXPECT_EQ(key_help_first(KEYS_HELP[c.row]), c.ru);
    // The scope ends with each pass, so the language is "ru" again once the loop is over.
    LangScope en("en");
    EXPECT_EQ(key_help_first(KEYS_HELP[c.row]), c.en);
  }
  // Groups start the table and four more sections; every key of the table
  // has its text in both languages.
  std::vector<size_t> groups;
  for (size_t i = 0; i < KEYS_HELP.size(); ++i) {
    if (is_group(KEYS_HELP[i])) groups.push_back(i);
    for (std::string_view key : {KEYS_HELP[i].first, KEYS_HELP[i].desc_key}) {
      // Entries without the "help." prefix, such as "Home", are shown literally and need no
      // translation. For the others, getting the key itself back from t counts as a missing text.
      if (key.substr(0, 5) != "help.") continue;
      EXPECT_NE(t(key), key) << key;
    }
  }
  EXPECT_EQ(groups, (std::vector<size_t>{0, 3, 8, 13, 15}));
}

TEST(KeysHelp, KeyNamesAndPadding) {
  EXPECT_EQ(key_help_names(KEYS_HELP[1]), (std::vector<std::string>{"←", "→"}));
  // The comma is itself a key name here, so it cannot serve as a separator between names.
  EXPECT_EQ(key_help_names(KEYS_HELP[6]), (std::vector<std::string>{",", "."}));
  EXPECT_EQ(key_help_names(KEYS_HELP[9]), (std::vector<std::string>{"F"}));
  EXPECT_TRUE(key_help_names(KEYS_HELP[0]).empty());
  // Row 16 is a mouse button, so it yields no key names, just like the group heading in row 0.
  EXPECT_TRUE(key_help_names(KEYS_HELP[16]).empty());
  EXPECT_EQ(pad_right("Esc", 12), "Esc         ");
  // The text has 5 characters but 9 bytes in UTF-8, so it gets 7 spaces; counting bytes would add
  // only 3. Text longer than the width is not cut.
  EXPECT_EQ(pad_right("← / →", 12), "← / →       ");  // characters, not bytes
  EXPECT_EQ(pad_right("a very long name", 12), "a very long name");
}

// The shortcuts window cannot drift from the keys: every key it names is
// one the key handler acts on, through the same table.
TEST(KeysHelp, EveryKeyItNamesIsOneTheHandlerActsOn) {
  // The names the table shows, as the key constants call them; a single
  // letter is its own constant.
  const std::pair<std::string_view, std::string_view> shown_as[] = {
      {"←", "LEFT"},  {"→", "RIGHT"},  {"↑", "UP"},        {"↓", "DOWN"},    {"Esc", "ESCAPE"},
      {",", "COMMA"}, {".", "PERIOD"}, {"Space", "SPACE"}, {"Home", "HOME"},
  };
  // Counts the names checked, so that the loops cannot pass by finding too few or none.
  size_t named = 0;
  for (const KeyHelpRow& row : KEYS_HELP) {
    for (const std::string& shown : key_help_names(row)) {
      // Size is in bytes, so this takes only a single ASCII capital such as "F". Arrows,
      // punctuation and longer names get their constant from shown_as.
      std::string constant = shown.size() == 1 && shown[0] >= 'A' && shown[0] <= 'Z' ? shown : "";
      for (const auto& [s, c] : shown_as)
        if (s == shown) constant = c;
      ASSERT_FALSE(constant.empty()) << "the help names a key without a constant: " << shown;
      const std::optional<int> key = key_from_name(constant);
      ASSERT_TRUE(key.has_value()) << constant;
      EXPECT_NE(key_action(*key), KeyAction::none) << "the help names " << shown << ", which does nothing";
      ++named;
    }
  }
  EXPECT_EQ(named, 14u);
  // And the handler's table names only real keys, each once.
  std::set<std::string_view> bound;
  for (const KeyBinding& b : KEY_BINDINGS) {
    EXPECT_TRUE(key_from_name(b.key).has_value()) << b.key;
    // The insert reports false for a key already in the set, which exposes a key bound twice.
    EXPECT_TRUE(bound.insert(b.key).second) << b.key;
  }
  // Q is a real key without a binding, so the lookup must answer none.
  EXPECT_EQ(key_action(*key_from_name("Q")), KeyAction::none);
}

TEST(SettingsRows, FieldsOfTheFolderRows) {
  Settings s;
  ASSERT_EQ(SOURCES.size(), 2u);
  // Comparing addresses shows that the result points into the given Settings, so a write through
  // it changes that object. A name that is no folder field gives null.
  EXPECT_EQ(source_field(s, SOURCES[0].field), &s.models_root);
  EXPECT_EQ(source_field(s, SOURCES[1].field), &s.gfx_root);
  EXPECT_EQ(source_field(s, "lang"), nullptr);
  EXPECT_EQ(SOURCES[1].label_key, "set.src_gfx");
  EXPECT_EQ(SOURCES[1].hint_key, "set.gfx_hint");
}

}  // namespace
}  // namespace tessaro
