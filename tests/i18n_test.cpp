/*
 * Checks the interface texts against literal strings: lookup by key, printf-style substitution,
 * plural forms, digit grouping and the check of the table itself. The current language is
 * process-wide, so tests call set_lang before lookups that depend on it and the fixture resets it
 * afterwards. Mismatched arguments show at two levels: format_printf returns no value, while t()
 * returns the text with its placeholders still in it. The expected strings are exact, so rewording
 * a tested entry means editing it here as well.
 */
#include "i18n.h"

#include <gtest/gtest.h>

#include <set>

namespace tessaro {
namespace {

// Restores the process-wide language after each test.
class I18n : public ::testing::Test {
 protected:
  void TearDown() override { set_lang("ru"); }
};

TEST_F(I18n, TableIsConsistentAndComplete) {
  EXPECT_TRUE(verify_i18n().empty());
  std::set<std::string_view> keys;
  for (const I18nText& e : STRINGS) {
    // insert() reports false in `second` when the key is already in the set, which is how a
    // duplicate is caught.
    EXPECT_TRUE(keys.insert(e.key).second) << "duplicate " << e.key;
    // group word, a dot and a name; `copied` is the one key without a group
    if (e.key != "copied") {
      EXPECT_NE(e.key.find('.'), std::string_view::npos) << e.key;
    }
  }
  // An exact count, so adding or removing a key must be matched here.
  EXPECT_EQ(keys.size(), 162u);  // 161 shared keys and the Linux wording of assoc.linked
  EXPECT_EQ(STRINGS.front().key, "app.panel");
  EXPECT_EQ(STRINGS.back().key, "assoc.err_generic");
}

TEST_F(I18n, SampleTextsBothLanguages) {
  struct Case {
    const char* key;
    const char* ru;
    const char* en;
  };
  // `copied` and `copied.nothing` are both listed, which shows that a key is matched whole and not
  // by its beginning.
  const Case cases[] = {
      {"app.panel", "Просмотр модели", "Model preview"},
      {"btn.browse", "Обзор…", "Browse…"},
      {"copied", "Скопировано", "Copied"},
      {"copied.nothing", "Нечего копировать", "Nothing to copy"},
      {"help.k_rec", "Записать модель в файл (формат — в разделе «Запись»)",
       "Record the model to a file (format: “Recording” section)"},
      {"rec.start_hint", "Сохранить рядом с программой:\n%s", "Save next to the program:\n%s"},
      {"view.fps", "%.0f fps · %d×%d", "%.0f fps · %d×%d"},
      {"set.expect_gfx", "Ожидалась сама папка «gfx» — пути внутри .ecm отсчитываются от неё",
       "Expected the «gfx» folder itself — paths inside .ecm resolve against it"},
      {"assoc.err_generic", "Не удалось изменить ассоциацию (подробности в консоли).",
       "Could not change the association (see console for details)."},
  };
  for (const Case& c : cases) {
    set_lang("ru");
    EXPECT_EQ(t(c.key), c.ru);
    set_lang("en");
    EXPECT_EQ(t(c.key), c.en);
  }
}

TEST_F(I18n, LanguageCodes) {
  struct Case {
    const char* code;
    const char* expect;
  };
  const Case cases[] = {{"en", "en"}, {"ru", "ru"}, {"de", "ru"}, {"", "ru"}, {"EN", "ru"}};
  for (const Case& c : cases) {
    // Starting from en makes the fallback visible: if an unknown code merely left the language
    // alone, the result would be en and not ru. Codes are case-sensitive, so EN is unknown too.
    set_lang("en");
    set_lang(c.code);
    EXPECT_EQ(get_lang(), c.expect) << c.code;
  }
  EXPECT_EQ(lang_name("ru"), "Русский");
  EXPECT_EQ(lang_name("en"), "English");
  EXPECT_EQ(LANGS[0], "ru");
}

TEST_F(I18n, MissingKeyComesBackAsItself) {
  for (const char* lang : {"ru", "en"}) {
    set_lang(lang);
    EXPECT_EQ(t("no.such_key"), "no.such_key");
    // Arguments passed with an unknown key are dropped and the key still comes back unchanged.
    EXPECT_EQ(t("no.such_key", 3), "no.such_key");
  }
}

TEST_F(I18n, SubstitutionAndMismatch) {
  set_lang("en");
  EXPECT_EQ(t("nav.found", 3), "found: 3");
  // Too few arguments, too many, or one of the wrong type all give the raw text back. Nothing is
  // filled in partly, as the two-placeholder text with one argument shows below.
  EXPECT_EQ(t("nav.found"), "found: %d");
  EXPECT_EQ(t("nav.found", 3, 4), "found: %d");
  EXPECT_EQ(t("nav.found", "three"), "found: %d");
  EXPECT_EQ(t("key.frame_at", 4), "Frame %d of %d");
  EXPECT_EQ(t("key.frame_at", 4, 10), "Frame 4 of 10");
  EXPECT_EQ(t("rec.saved", std::string("клип.gif")), "Recorded: клип.gif");
  // 59.5 lies halfway and goes to the even neighbour, 60.
  EXPECT_EQ(t("view.fps", 59.5, 1280, 800), "60 fps · 1280×800");
  EXPECT_EQ(t("anim.frames_fps", 12, 30.0), "12 frames · 30 fps");
  set_lang("ru");
  EXPECT_EQ(t("nav.found", 3), "найдено: 3");
  EXPECT_EQ(t("diag.summary", 1, 2, 3), "1 ошиб. · 2 пред. · 3 инфо");
}

TEST_F(I18n, PrintfConversions) {
  struct Case {
    const char* fmt;
    std::vector<I18nArg> args;
    // No value means the format and its arguments do not fit together.
    std::optional<std::string> expect;
  };
  // Halves round to even (0.5 to 0, 2.5 to 2), while %d cuts toward zero (-12.9 to -12). %s keeps
  // a double recognisable by printing 3.0 and not 3, and its precision counts characters, not
  // bytes: three Cyrillic letters take six bytes. The rows without a value cover wrong types,
  // wrong argument counts, an unknown conversion and a lone percent sign at the end.
  const std::vector<Case> cases = {
      {"%.0f", {0.5}, "0"},
      {"%.0f", {1.5}, "2"},
      {"%.0f", {2.5}, "2"},
      {"%.0f", {-2.5}, "-2"},
      {"%.0f", {3.4999}, "3"},
      {"%.0f", {7}, "7"},
      {"%.0f", {1e20}, "100000000000000000000"},
      {"%d", {12.9}, "12"},
      {"%d", {-12.9}, "-12"},
      {"%s", {2.5}, "2.5"},
      {"%s", {3.0}, "3.0"},
      {"%s|%s", {"a", 7}, "a|7"},
      {"100%% %d", {5}, "100% 5"},
      {"%5d|%-4s|%03d|%+d", {42, "ab", 7, 3}, "   42|ab  |007|+3"},
      {"%x %#x", {255, 255}, "ff 0xff"},
      {"%.2f %e", {3.14159, 1500.0}, "3.14 1.500000e+03"},
      {"%.3s", {"абвгд"}, "абв"},
      {"%d", {"x"}, std::nullopt},
      {"%x", {1.5}, std::nullopt},
      {"%f", {"x"}, std::nullopt},
      {"%d %d", {1}, std::nullopt},
      {"plain", {1}, std::nullopt},
      {"%q", {1}, std::nullopt},
      {"tail %", {1}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_printf(c.fmt, c.args), c.expect) << c.fmt;
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // NaN has no integer part to cut down to, so it is refused like a wrong type.
  EXPECT_EQ(format_printf("%d", std::vector<I18nArg>{nan}), std::nullopt);
}

TEST_F(I18n, PluralFormsAndGrouping) {
  struct Case {
    int64_t n;
    const char* ru;
    const char* en;
  };
  // In Russian the last digit picks the form, so 21 and 101 go with 1, and 22 and 104 with 2.
  // Endings 11 to 14 are the exception, so 111 and 112 take the form of 5. Negative numbers take
  // that form as well, even -1 and -21, and English uses the plural for -1.
  const Case bones[] = {
      {0, "0 костей", "0 bones"},
      {1, "1 кость", "1 bone"},
      {2, "2 кости", "2 bones"},
      {5, "5 костей", "5 bones"},
      {11, "11 костей", "11 bones"},
      {12, "12 костей", "12 bones"},
      {14, "14 костей", "14 bones"},
      {21, "21 кость", "21 bones"},
      {22, "22 кости", "22 bones"},
      {25, "25 костей", "25 bones"},
      {101, "101 кость", "101 bones"},
      {104, "104 кости", "104 bones"},
      {111, "111 костей", "111 bones"},
      {112, "112 костей", "112 bones"},
      {1000000, "1 000 000 костей", "1 000 000 bones"},
      {1001, "1 001 кость", "1 001 bones"},
      {-1, "-1 костей", "-1 bones"},
      {-21, "-21 костей", "-21 bones"},
  };
  for (const Case& c : bones) {
    set_lang("ru");
    EXPECT_EQ(tn("n.bones", c.n), c.ru);
    set_lang("en");
    EXPECT_EQ(tn("n.bones", c.n), c.en);
  }
  set_lang("ru");
  EXPECT_EQ(tn("n.verts", 12345), "12 345 вершин");
  EXPECT_EQ(tn("n.tris", 3), "3 треугольника");
  // The fraction is cut before the form is chosen: 2.9 counts as 2.
  EXPECT_EQ(tn("n.acts", 2.9), "2 действия");
  // An unknown key stands in for the word itself, after the number.
  EXPECT_EQ(tn("n.nothing", 7), "7 n.nothing");
  set_lang("en");
  EXPECT_EQ(tn("n.verts", 12345), "12 345 vertices");
  EXPECT_EQ(tn("n.verts", 1.0), "1 vertex");
  EXPECT_EQ(tn("n.nothing", 7), "7 n.nothing");

  struct G {
    double n;
    const char* expect;
  };
  // The minus sign does not count as a digit, so -999 gets no separator and -1234 is split after
  // the 1.
  const G groups[] = {{0, "0"},          {999, "999"},       {1000, "1 000"}, {1234, "1 234"},
                      {-1234, "-1 234"}, {12.9, "12"},       {-12.9, "-12"},  {1234567, "1 234 567"},
                      {-999, "-999"},    {100000, "100 000"}};
  for (const G& g : groups) EXPECT_EQ(group(g.n), g.expect) << g.n;
  // The smallest 64-bit value has no positive counterpart in the same type, so simply negating it
  // to get the digits would overflow.
  EXPECT_EQ(group(std::numeric_limits<int64_t>::min()), "-9 223 372 036 854 775 808");
  // 2^63 is one more than a signed 64-bit integer can hold; the result stops at the largest value,
  // ending in 807.
  EXPECT_EQ(group(uint64_t(1) << 63), "9 223 372 036 854 775 807");
}

TEST_F(I18n, VerifyReportsBrokenEntries) {
  // One missing language is reported whichever side it is on. ok.percent passes because %% is a
  // literal sign, leaving one placeholder in each text even though their order differs.
  const I18nText table[] = {
      {"ok.one", "раз %d", "one %d"},  {"bad.missing", "только русский", ""},
      {"bad.count", "%s и %d", "%s"},  {"ok.percent", "100%% %s", "%s 100%%"},
      {"bad.empty_ru", "", "english"},
  };
  const std::vector<std::string> expect = {
      "bad.missing: нет обоих языков",
      "bad.count: разное число подстановок (2 ru / 1 en)",
      "bad.empty_ru: нет обоих языков",
  };
  // Reports follow the order of the table.
  EXPECT_EQ(verify_i18n(table), expect);
  // Counted are %-5.2f, %+d and %x. The doubled percent sign, the unknown %q and the lone sign at
  // the end are not.
  EXPECT_EQ(count_placeholders("%-5.2f %% %+d %x %q %"), 3);
}

}  // namespace
}  // namespace tessaro
