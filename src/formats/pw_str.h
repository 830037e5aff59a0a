// Engine strings and GBK text.
//
// The engine stores text as GBK (code page 936). Decoding goes through the
// committed table in gbk_table.inc, so every platform decodes every byte
// sequence alike. Decoded text is UTF-8 everywhere in this program.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/utf8.h"

namespace tessaro {

class ByteReader;

constexpr uint32_t GBK_INVALID = 0xFFFFFFFFu;

// Decodes one character at p (n > 0 bytes available). Returns the bytes
// consumed and sets *cp to the code point, or GBK_INVALID when the byte at p
// starts no valid sequence (then exactly one byte is consumed, so the next
// byte is tried on its own).
size_t gbk_next(const uint8_t* p, size_t n, uint32_t* cp);

// Every code point some GBK sequence decodes to (ASCII included), in
// ascending order, each once: what a name read from an engine file can hold.
std::vector<uint32_t> gbk_code_points();

// GBK bytes to UTF-8; sequences that are not valid GBK are dropped.
std::string gbk_to_utf8(std::string_view gbk);

// UTF-8 to GBK. Characters GBK cannot hold are dropped and *lossless (when
// given) becomes false.
std::string utf8_to_gbk(std::string_view utf8, bool* lossless = nullptr);

// True for the characters that count as white space when text is trimmed
// (ASCII white space, the separators \x1c-\x1f, and Unicode spaces such as
// U+3000).
bool is_unicode_space(uint32_t cp);

// Trims NUL characters from both ends, then white space from both ends.
std::string trim_engine_text(std::string_view utf8);
// Trims white space from both ends.
std::string trim_space(std::string_view utf8);

// Reads one engine string: uint32 byte count L, then L bytes of GBK. L = 0 or
// L > 2048 gives empty text and consumes only the count; a file that ends
// before the count or the bytes gives empty text (never a failure).
std::string read_pw_str(ByteReader& r);

// Writes an engine string (count and GBK bytes) the way read_pw_str reads it.
std::string encode_pw_str(std::string_view utf8);

}  // namespace tessaro
