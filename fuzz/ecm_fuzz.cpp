// Any byte string either parses or fails with a FormatError. A parsed
// document writes stably (its serialisation parses and writes to the same
// bytes), and a document whose editable lines are all "key: value", each key
// once per block, writes back as its input. The document and its summary
// together hold at most HELD_PER_BYTE times the input's size plus
// HELD_EXTRA bytes (counted on the heap).
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "counting_alloc.h"
#include "formats/doc_text.h"
#include "formats/ecm.h"
#include "formats/error.h"

namespace {

constexpr long long HELD_PER_BYTE = 24;
constexpr long long HELD_EXTRA = 64 << 10;

bool ends_cr(std::string_view s) { return !s.empty() && s.back() == '\r'; }

bool is_edit_key(std::string_view key) {
  for (const std::string& k : tessaro::ECM_Doc::EDIT)
    if (key == k) return true;
  return false;
}

// Every block names each editable key once, on a line that is exactly key,
// colon, one blank, value (and its CR); a literal CoGfxNum is "CoGfxNum: N".
bool within_promise(const tessaro::ECM_Doc& doc) {
  for (const tessaro::EcmBlockRecord& rec : doc.gfx) {
    std::set<std::string> seen;
    for (std::string_view line : rec.raw) {
      std::string_view body(line);
      if (ends_cr(line)) body.remove_suffix(1);
      size_t colon = body.find(':');
      if (colon == std::string_view::npos) continue;
      std::string_view prefix = body.substr(0, colon);
      std::string_view key = tessaro::trim_gbk(prefix);
      if (!is_edit_key(key)) continue;
      if (prefix != key || !seen.insert(std::string(key)).second) return false;
      std::string_view rest = body.substr(colon + 1);
      if (rest.empty() || rest[0] != ' ') return false;
      std::string_view value = rest.substr(1);
      if (tessaro::trim_gbk(value) != value) return false;
    }
  }
  if (doc.cog_literal) {
    std::string want = "CoGfxNum: " + std::to_string(doc.gfx.size());
    for (std::string_view line : doc.header)
      if (line.rfind("CoGfxNum", 0) == 0 && line != want && line != want + "\r") return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  const long long before = tessaro::fuzzing::live_bytes();
  tessaro::ECM_Doc doc;
  try {
    doc = tessaro::ECM_Doc::parse(bytes);
  } catch (const tessaro::FormatError&) {
    return 0;
  }
  tessaro::EcmInfo info = doc.to_info("fuzz.ecm");
  if (tessaro::fuzzing::live_bytes() - before > HELD_PER_BYTE * (long long)size + HELD_EXTRA)
    __builtin_trap();
  if (info.gfx.size() != doc.gfx.size()) __builtin_trap();
  std::string once = doc.serialize();
  tessaro::ECM_Doc again = tessaro::ECM_Doc::parse(once);  // must not throw
  if (again.serialize() != once) __builtin_trap();
  if (again.gfx.size() != doc.gfx.size()) __builtin_trap();
  if (within_promise(doc) && once != bytes) __builtin_trap();
  return 0;
}
