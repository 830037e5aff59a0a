// Interface languages: the text table, plural forms and digit grouping.
//
// Every label, button, tooltip, hint and toast of the interface is looked up
// here by a dotted key ("btn.save") in the current language. The current
// language is one process-wide value, "ru" at start; it is read and changed
// on the interface thread only. Nothing here fails: an unknown key comes back
// as itself, and arguments that do not fit a text's placeholders leave the
// text unformatted.
//
// Sections:
//   tables       STRINGS, PLURALS, LANGS, LANG_NAMES
//   language     set_lang, get_lang
//   lookup       t, tn, group
//   checks       verify_i18n, format_printf, count_placeholders
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tessaro {

// ---- tables -----------------------------------------------------------------

// One interface text in both languages. Texts are UTF-8 and may hold
// printf-style placeholders (%s, %d, %.0f).
struct I18nText {
  std::string_view key;
  std::string_view ru;
  std::string_view en;
};

// Noun forms that agree with a count: Russian one / few / many, English
// singular / plural.
struct PluralForms {
  std::string_view key;
  std::array<std::string_view, 3> ru;
  std::array<std::string_view, 2> en;
};

struct LangName {
  std::string_view code;
  std::string_view name;  // the language's name in itself; never translated
};

// Marks the interface draws from its code rather than from the table: list
// icons, separators, quotes, arrows and the top bar's steps.
inline constexpr std::string_view INTERFACE_SYMBOLS = "«·»×—“”•…←→‹›▲▼✔✖";

// Every code point of every interface text in every language (plural forms,
// language names and INTERFACE_SYMBOLS included), ascending, each once.
std::vector<uint32_t> interface_code_points();

inline constexpr size_t STRINGS_COUNT = 162;
// The whole table, grouped by the key's group word, in a fixed order.
extern const std::array<I18nText, STRINGS_COUNT> STRINGS;
extern const std::array<PluralForms, 7> PLURALS;

// Language codes in the order of the settings window's language list.
inline constexpr std::array<std::string_view, 2> LANGS = {"ru", "en"};
inline constexpr std::array<LangName, 2> LANG_NAMES = {{{"ru", "Русский"}, {"en", "English"}}};

// The name of a language code in itself; the code itself when unknown.
std::string_view lang_name(std::string_view code);

// ---- language ---------------------------------------------------------------

// Makes `lang` current when it is "ru" or "en"; any other value makes it "ru".
void set_lang(std::string_view lang);
// The current language code.
std::string_view get_lang();

// ---- lookup -----------------------------------------------------------------

// One argument of t(): a text, a whole number or a real number.
class I18nArg {
 public:
  enum class Kind { text, whole, real };

  I18nArg(const char* s) : kind_(Kind::text), text_(s ? s : "") {}
  I18nArg(std::string_view s) : kind_(Kind::text), text_(s) {}
  I18nArg(const std::string& s) : kind_(Kind::text), text_(s) {}
  template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) I18nArg(T v)
      : kind_(Kind::whole), whole_(clamp_whole(v)) {}
  template <class T>
  requires std::is_floating_point_v<T> I18nArg(T v) : kind_(Kind::real), real_(double(v)) {}
  // A truth value has no placeholder of its own; refuse it at compile time.
  I18nArg(bool) = delete;

  Kind kind() const { return kind_; }
  std::string_view text() const { return text_; }
  int64_t whole() const { return whole_; }
  double real() const { return real_; }

 private:
  template <class T>
  static int64_t clamp_whole(T v) {
    if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(int64_t)) {
      if (v > T(std::numeric_limits<int64_t>::max())) return std::numeric_limits<int64_t>::max();
    }
    return int64_t(v);
  }

  Kind kind_;
  std::string_view text_;  // borrowed from the caller for the duration of the call
  int64_t whole_ = 0;
  double real_ = 0.0;
};

// The text of `key` in the current language, unformatted (placeholders are
// left as they are). A key missing from the table yields the key itself; an
// empty English text falls back to the Russian one.
std::string t(std::string_view key);
// The text of `key` with `args` substituted printf-style: %s takes any value
// as text, %d a whole number (a real one is truncated toward zero), %.0f a
// number rounded to a whole, exact halves to even. Arguments that do not fit
// the placeholders (too many, too few, wrong kind) give the text unformatted.
std::string t_args(std::string_view key, std::span<const I18nArg> args);
template <class... A>
requires(sizeof...(A) > 0) std::string t(std::string_view key, const A&... args) {
  const I18nArg list[] = {I18nArg(args)...};
  return t_args(key, list);
}

// A whole number with its digits grouped in threes by a plain space
// (U+0020): 1234567 -> "1 234 567", -1234 -> "-1 234".
std::string group_whole(int64_t n);
// Truncates a real number toward zero (NaN gives 0; out-of-range values are
// clamped to the 64-bit range).
int64_t truncate_whole(double n);

template <class N>
requires std::is_arithmetic_v<N> std::string group(N n) {
  if constexpr (std::is_floating_point_v<N>)
    return group_whole(truncate_whole(double(n)));
  else
    return group_whole(I18nArg(n).whole());
}

// `n` grouped, a space, and the noun form of plural `key` that agrees with n
// in the current language. A key missing from PLURALS gives the key itself
// as the noun.
std::string tn_whole(std::string_view key, int64_t n);
template <class N>
requires std::is_arithmetic_v<N> std::string tn(std::string_view key, N n) {
  if constexpr (std::is_floating_point_v<N>)
    return tn_whole(key, truncate_whole(double(n)));
  else
    return tn_whole(key, I18nArg(n).whole());
}

// ---- checks -----------------------------------------------------------------

// Checks that every entry has both texts and that both hold the same number
// of placeholders; one line per offending key, empty when consistent.
std::vector<std::string> verify_i18n();
std::vector<std::string> verify_i18n(std::span<const I18nText> table);

// Number of printf placeholders of a text ("%%" not counted).
int count_placeholders(std::string_view text);

// printf-style substitution of `args` into `fmt`; nullopt when they do not
// fit. Accepts the conversions s d i f g e x and %%, with the flags - + space
// # 0, a width and a precision.
std::optional<std::string> format_printf(std::string_view fmt, std::span<const I18nArg> args);

}  // namespace tessaro
