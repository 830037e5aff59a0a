// Numbers and trimming shared by the engine's text documents (.ecm, .gfx).
//
// The engine's tools write numbers as plain decimal text; hand-made files add
// blanks, signs, exponents and the occasional "inf". The grammar accepted
// here is the usual one of a scripting language's float()/int(): surrounding
// white space, an optional sign, digits with single underscores between them,
// an optional fraction and exponent, and "inf"/"infinity"/"nan" in any case.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro {

// A decimal floating-point number. Values too large for a double give an
// infinity of their sign, values too small give zero. Nullopt when the text
// (UTF-8) is not a number.
std::optional<double> parse_decimal(std::string_view utf8);

// A whole number in base 10 or 16 (base 16 allows a "0x" prefix after the
// sign). Values outside the 64-bit range saturate to its ends. Nullopt when
// the text is not such a number.
std::optional<int64_t> parse_integer(std::string_view utf8, int base = 10);

// A finite double truncated toward zero, saturating at the 64-bit range.
int64_t saturate_to_i64(double v);

// UTF-8 text without the white space (ASCII and Unicode spaces) at both ends.
std::string_view trim_utf8(std::string_view utf8);

// The pieces of UTF-8 text between runs of white space (none for blank text).
std::vector<std::string_view> split_space(std::string_view utf8);

// GBK bytes without the characters at both ends that decode to white space.
// Bytes that are not valid GBK are never white space.
std::string_view trim_gbk(std::string_view gbk);

}  // namespace tessaro
