// Any byte string either parses or fails with a FormatError. A parsed
// document writes stably (its serialisation parses and writes to the same
// bytes), and a document whose editable lines are all "key: value", each key
// once per block, writes back as its input.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "formats/ecm.h"
#include "formats/error.h"

namespace {

bool ends_cr(const std::string& s) { return !s.empty() && s.back() == '\r'; }

// Whether `line` is exactly key, colon, one blank, value (and its CR).
bool canonical(const std::string& line) {
  std::string body = ends_cr(line) ? line.substr(0, line.size() - 1) : line;
  size_t colon = body.find(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 >= body.size() || body[colon + 1] != ' ')
    return false;
  std::string key = body.substr(0, colon);
  std::string value = body.substr(colon + 2);
  auto plain_edge = [](const std::string& s) {
    // Conservative: any byte at an edge that could be (part of) white space
    // takes the document outside what the check can vouch for.
    if (s.empty()) return true;
    auto bad = [](unsigned char c) { return c <= ' ' || c >= 0x80 || c == 0x7F; };
    return !bad(static_cast<unsigned char>(s.front())) && !bad(static_cast<unsigned char>(s.back()));
  };
  return !key.empty() && plain_edge(key) && plain_edge(value);
}

bool within_promise(const tessaro::ECM_Doc& doc) {
  for (const tessaro::EcmBlockRecord& rec : doc.gfx) {
    std::multiset<std::string> seen;
    for (const std::string& line : rec.raw) {
      for (const std::string& key : tessaro::ECM_Doc::EDIT) {
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string k = line.substr(0, colon);
        size_t b = k.find_first_not_of(" \t\r\v\f"), e = k.find_last_not_of(" \t\r\v\f");
        if (b == std::string::npos || k.substr(b, e - b + 1) != key) continue;
        if (!canonical(line) || seen.count(key)) return false;
        seen.insert(key);
      }
    }
  }
  if (doc.cog_literal) {
    std::string want = "CoGfxNum: " + std::to_string(doc.gfx.size());
    for (const std::string& line : doc.header)
      if (line.rfind("CoGfxNum", 0) == 0 && line != want && line != want + "\r") return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  tessaro::ECM_Doc doc;
  try {
    doc = tessaro::ECM_Doc::parse(bytes);
  } catch (const tessaro::FormatError&) {
    return 0;
  }
  tessaro::EcmInfo info = doc.to_info("fuzz.ecm");
  if (info.gfx.size() != doc.gfx.size()) __builtin_trap();
  std::string once = doc.serialize();
  tessaro::ECM_Doc again = tessaro::ECM_Doc::parse(once);  // must not throw
  if (again.serialize() != once) __builtin_trap();
  if (again.gfx.size() != doc.gfx.size()) __builtin_trap();
  if (within_promise(doc) && once != bytes) __builtin_trap();
  return 0;
}
