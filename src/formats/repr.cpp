/*
 * Builds the printable, script-style form of text, bytes and exceptions. The two quoting functions
 * share one scheme: pick a quote, escape what would break or hide in a line, and pass the rest
 * through. Exceptions are first reduced to a kind name and a text, which are then joined as a
 * call-like form.
 */
#include "formats/repr.h"

#include <cstdio>

#include "formats/error.h"
#include "formats/pw_str.h"

namespace tessaro {
namespace {

void append_hex(std::string& out, const char* prefix, unsigned v, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%s%0*x", prefix, digits, v);
  out += buf;
}

}  // namespace

std::string repr_text(std::string_view utf8) {
  bool has_single = utf8.find('\'') != std::string_view::npos;
  bool has_double = utf8.find('"') != std::string_view::npos;
  // Double quotes are used only when they avoid escaping: it's becomes "it's", while text holding
  // both kinds stays in single quotes with each ' escaped.
  char quote = (has_single && !has_double) ? '"' : '\'';
  std::string out(1, quote);
  for (uint32_t cp : utf8_to_codepoints(utf8)) {
    if (cp == uint32_t(quote) || cp == '\\') {
      out += '\\';
      out += char(cp);
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp == '\t') {
      out += "\\t";
    } else if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) {
      append_hex(out, "\\x", cp, 2);
    } else if (cp == 0xAD || (cp >= 0xD800 && cp < 0xE000)) {
      append_hex(out, "\\u", cp, 4);
    } else {
      utf8_append(out, cp);
    }
  }
  out += quote;
  return out;
}

std::string repr_bytes(std::string_view bytes) {
  bool has_single = bytes.find('\'') != std::string_view::npos;
  bool has_double = bytes.find('"') != std::string_view::npos;
  char quote = (has_single && !has_double) ? '"' : '\'';
  std::string out = "b";
  out += quote;
  // The unsigned type matters: as a signed char, byte 0xB0 would be negative and widen to ffffffb0
  // instead of printing as \xb0.
  for (unsigned char c : bytes) {
    if (c == uint8_t(quote) || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c >= 0x7F) {
      append_hex(out, "\\x", c, 2);
    } else {
      out += char(c);
    }
  }
  out += quote;
  return out;
}

std::string repr_error(std::string_view kind, std::string_view text) {
  return std::string(kind) + "(" + repr_text(text) + ")";
}

// The casts also match derived classes. A standard exception outside the listed types, such as
// std::length_error, falls through to the last name.
std::string error_kind(const std::exception& e) {
  if (dynamic_cast<const FormatError*>(&e)) return "FormatError";
  if (dynamic_cast<const IoError*>(&e)) return "OSError";
  if (dynamic_cast<const std::bad_alloc*>(&e)) return "MemoryError";
  if (dynamic_cast<const std::out_of_range*>(&e)) return "IndexError";
  if (dynamic_cast<const std::invalid_argument*>(&e)) return "ValueError";
  return "RuntimeError";
}

std::string error_text(const std::exception& e) {
  if (const auto* f = dynamic_cast<const FormatError*>(&e)) return f->text();
  if (const auto* io = dynamic_cast<const IoError*>(&e)) return io->text();
  return e.what();
}

std::string repr_exception(const std::exception& e) { return repr_error(error_kind(e), error_text(e)); }

}  // namespace tessaro
