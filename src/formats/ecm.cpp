/*
 * Cuts a GBK model configuration document into its three regions, writes them back with edits
 * applied, and derives UTF-8 records from them. ECM_Doc::parse works on offsets into the caller's
 * bytes through LineIndex and copies a region's lines once its bounds are known. A top-level block
 * keeps its raw lines beside a map of editable values; serialize and to_info both let that map
 * win, so an edit shows in either. The trailer stays plain lines and is scanned on demand by
 * act_gfx_records, which passes over broken events where parse would throw.
 */
#include "formats/ecm.h"

#include <cstdio>
#include <optional>

#include "formats/doc_text.h"
#include "formats/error.h"
#include "formats/pw_str.h"
#include "formats/repr.h"
#include "platform/fs.h"
#include "platform/lookup.h"

namespace tessaro {
namespace {

LineKV split_gbk(std::string_view line) { return split_line(line, TextEncoding::gbk); }

// What the effect events of a trailer may hold: this many bytes a byte of
// the trailer, and this many more.
constexpr uint64_t ACT_GFX_BYTES_PER_BYTE = 16;
constexpr uint64_t ACT_GFX_BYTES_EXTRA = 64 << 10;

// A line without a colon gives an empty key, which equals none of the keys parse looks for, so
// callers compare directly without testing for the colon.
std::string_view key_of(std::string_view line) {
  size_t colon = line.find(':');
  return colon == std::string_view::npos ? std::string_view() : trim_gbk(line.substr(0, colon));
}

bool ends_with_cr(std::string_view s) { return !s.empty() && s.back() == '\r'; }

// fmt must hold a single %d, since index is the one argument and is passed as an int. Text beyond
// 159 bytes is cut by snprintf, and a Cyrillic letter takes two bytes, so a longer message needs a
// larger buffer.
std::string block_message(const char* fmt, size_t index) {
  char buf[160];
  std::snprintf(buf, sizeof buf, fmt, int(index));
  return buf;
}

// The integer of a count field, or FormatError in the wording of a failed
// integer conversion.
int64_t count_value(std::string_view gbk_value) {
  // Decoded first because parse_integer takes UTF-8 and the error message quotes the same text. An
  // empty value is not a number either, so a count key with nothing after it throws.
  std::string text = gbk_to_utf8(gbk_value);
  std::optional<int64_t> v = parse_integer(text);
  if (!v) throw FormatError("invalid literal for int() with base 10: " + repr_text(text));
  return *v;
}

bool is_edit_key(std::string_view key) {
  for (const std::string& k : ECM_Doc::EDIT)
    if (key == k) return true;
  return false;
}

// A GfxBlock from its lines and the GBK values of its editable keys.
template <class Map>
GfxBlock block_from(const TextLines& lines, const Map& values) {
  // Map is either a record's map of owned strings or event_block's map of views; gbk_to_utf8
  // accepts both value types.
  GfxBlock b;
  // raw repeats the lines as they were read while the fields below come from values, so after an
  // edit through EcmBlockRecord::set the two can differ.
  for (std::string_view line : lines) b.raw.push_back(gbk_to_utf8(line));
  auto get = [&](const char* key) {
    auto it = values.find(key);
    return it == values.end() ? std::string() : gbk_to_utf8(it->second);
  };
  b.fx_file = get("FxFilePath");
  b.hook = get("HookName");
  b.hook_offset = get("HookOffset");
  b.hook_yaw = get("HookYaw");
  b.hook_pitch = get("HookPitch");
  b.hook_rot = get("HookRot");
  b.scale = get("GfxScale");
  b.alpha = get("GfxAlpha");
  b.speed = get("GfxSpeed");
  return b;
}

// An event's block: the first occurrence of each editable key counts.
GfxBlock event_block(const TextLines& lines) {
  // The map holds views into lines, so lines must outlive it; block_from makes its decoded copies
  // before either goes away.
  std::map<std::string_view, std::string_view, std::less<>> first;
  for (std::string_view line : lines) {
    LineKV kv = split_gbk(line);
    // emplace leaves an existing entry alone, which is what makes the first occurrence win. The
    // top-level blocks in parse assign instead and so keep the last.
    if (kv.has_colon && is_edit_key(kv.key)) first.emplace(kv.key, kv.value);
  }
  return block_from(lines, first);
}

// The lines of a document, split at LF, found through the offset where each
// begins (four bytes a line: the lines themselves are never copied here).
class LineIndex {
 public:
  // Keeps a view of the bytes, so the caller's buffer must outlive the index. The size check makes
  // every offset, including one just past a final LF, fit in 32 bits.
  explicit LineIndex(std::string_view bytes) : bytes_(bytes) {
    if (bytes.size() > UINT32_MAX) throw FormatError("ECM: файл больше 4 ГиБ");
    // The first line begins at 0 even in empty input, so there is at least one line. Text ending
    // in LF gets an empty last line: "a\nb\n" gives starts 0, 2, 4 and the lines "a", "b" and "".
    // serialize relies on that line to restore the final LF.
    starts_.push_back(0);
    for (size_t lf = bytes.find('\n'); lf != std::string_view::npos; lf = bytes.find('\n', lf + 1))
      starts_.push_back(uint32_t(lf + 1));
  }
  size_t size() const { return starts_.size(); }
  std::string_view operator[](size_t i) const {
    // The next start lies one past this line's LF, so subtracting 1 drops the LF but keeps a CR
    // before it. The last line has no successor and runs to the end of the bytes.
    const size_t end = i + 1 < starts_.size() ? starts_[i + 1] - 1 : bytes_.size();
    return bytes_.substr(starts_[i], end - starts_[i]);
  }
  // Lines [first, last) as TextLines.
  TextLines copy(size_t first, size_t last) const {
    TextLines out;
    if (first >= last) return out;
    // This span still counts the LFs between the lines, so the reservation is at most one byte a
    // line more than the copied text needs.
    const size_t end = last < starts_.size() ? starts_[last] : bytes_.size();
    out.reserve(last - first, end - starts_[first]);
    for (size_t k = first; k < last; ++k) out.push_back((*this)[k]);
    return out;
  }

 private:
  std::string_view bytes_;
  std::vector<uint32_t> starts_;
};

}  // namespace

const std::vector<std::string> ECM_Doc::EDIT = {"FxFilePath", "HookName",  "HookOffset",
                                                "HookYaw",    "HookPitch", "HookRot",
                                                "GfxScale",   "GfxAlpha",  "GfxSpeed"};

// EventType has to stay first and GfxParamCount last: parse opens a block at the one and closes it
// after the other plus its counted lines. With a count of 0, a key placed after GfxParamCount
// would fall outside the block.
const std::vector<std::pair<std::string, std::string>> ECM_Doc::DEFAULT = {
    {"EventType", "100"},     {"StartTime", "0"},
    {"TimeSpan", "-1"},       {"Once", "0"},
    {"FxFileNum", "1"},       {"FxFilePath", ""},
    {"HookName", "HH_Head"},  {"HookOffset", "0.000000, 0.000000, 0.000000"},
    {"HookYaw", "0.000000"},  {"HookPitch", "0.000000"},
    {"HookRot", "0.000000"},  {"BindParent", "1"},
    {"FadeOut", "1000"},      {"UseModelAlpha", "1"},
    {"CustomPath", "0"},      {"CustomData", "0"},
    {"GfxScale", "1.000000"}, {"GfxAlpha", "1.000000"},
    {"GfxSpeed", "1.000000"}, {"GfxOuterPath", "0"},
    {"GfxRelToECM", "0"},     {"GfxDelayTime", "0"},
    {"GfxRotWithModel", "1"}, {"GfxParamCount", "0"},
};

// Must stay defined below DEFAULT. Objects of one source file are initialized in the order of
// their definitions, so placed higher this would read a vector not yet constructed.
const std::vector<std::string> ECM_Doc::KEYS = [] {
  std::vector<std::string> keys;
  for (const auto& kv : DEFAULT) keys.push_back(kv.first);
  return keys;
}();

// An absent key and an empty value both give empty text; has() tells them apart.
std::string EcmBlockRecord::value(const std::string& key) const {
  auto it = values.find(key);
  return it == values.end() ? std::string() : gbk_to_utf8(it->second);
}

void EcmBlockRecord::set(const std::string& key, std::string_view utf8) { values[key] = utf8_to_gbk(utf8); }

// Runs in fixed steps: find the stated count, take the header up to the first structural key, take
// blocks while one directly follows another, and leave the rest as the trailer. The returned
// document owns its text, so bytes may go away afterwards.
ECM_Doc ECM_Doc::parse(std::string_view bytes) {
  const LineIndex lines(bytes);
  const size_t n = lines.size();
  auto key = [&](size_t k) { return key_of(lines[k]); };
  ECM_Doc doc;

  // The stated block count: the first line anywhere that begins with it.
  std::optional<int64_t> stated;
  for (size_t k = 0; k < n; ++k) {
    std::string_view line = lines[k];
    if (!line.starts_with("CoGfxNum")) continue;
    size_t colon = line.find(':');
    // Without a colon the value is empty text, so count_value throws instead of treating the count
    // as unstated.
    stated =
        count_value(colon == std::string_view::npos ? std::string_view() : trim_gbk(line.substr(colon + 1)));
    break;
  }

  // CombineActName and ScriptCount also end the header, and then there are no top-level blocks and
  // the rest is trailer. If none of the three keys occurs, i reaches n and the whole document is
  // header.
  size_t i = 0;
  while (i < n) {
    std::string_view k = key(i);
    if (k == "EventType" || k == "CombineActName" || k == "ScriptCount") break;
    ++i;
  }
  doc.header = lines.copy(0, i);

  // Blocks are found by their structure; the stated count is only compared.
  while (i < n && key(i) == "EventType") {
    const size_t index = doc.gfx.size();
    size_t count_line = n;
    for (size_t k = i; k < n; ++k) {
      std::string_view kk = key(k);
      if (kk == "GfxParamCount") {
        count_line = k;
        break;
      }
      // Line i is this block's own EventType, hence the test for k != i. A second EventType before
      // GfxParamCount means the block was never closed.
      if (k != i && kk == "EventType")
        throw FormatError(block_message("ECM: GFX-блок %d без GfxParamCount", index));
    }
    if (count_line == n) throw FormatError(block_message("ECM: GFX-блок %d оборван", index));
    int64_t count = count_value(split_gbk(lines[count_line]).value);
    if (count < 0) count = 0;  // a count of lines cannot go backwards
    // Compared with the lines left before anything is added, so a huge count cannot overflow end.
    // With n = 10 and count_line = 7 there are 10 - 7 - 1 = 2 lines left, so a count of 2 passes
    // and 3 throws.
    if (uint64_t(count) > n - count_line - 1)
      throw FormatError(block_message("ECM: GFX-блок %d оборван", index));
    const size_t end = count_line + 1 + size_t(count);
    // A count that is too large would swallow the start of the next block or of the combined
    // actions, so such keys among the parameter lines are refused.
    for (size_t k = count_line + 1; k < end; ++k) {
      std::string_view kk = key(k);
      if (kk == "EventType" || kk == "CombineActName")
        throw FormatError(block_message("ECM: GfxParam-строки блока %d выглядят как новый блок", index));
    }
    EcmBlockRecord rec;
    rec.raw = lines.copy(i, end);
    for (std::string_view line : rec.raw) {
      LineKV kv = split_gbk(line);
      if (kv.has_colon && is_edit_key(kv.key)) rec.values[std::string(kv.key)] = std::string(kv.value);
    }
    doc.gfx.push_back(std::move(rec));
    // The next block must begin exactly here. Any other line, even a blank one, ends the loop, and
    // everything from it on goes to the trailer.
    i = end;
  }
  doc.trailer = lines.copy(i, n);
  doc.gfx.shrink_to_fit();  // records of a few bytes each: no spare capacity on top
  // The sign is tested before the cast, which would turn a negative count into a huge one. A
  // stated 3 with 3 blocks read sets the flag; a stated 5 leaves it false, and serialize then
  // keeps the line as read.
  doc.cog_literal = stated && *stated >= 0 && uint64_t(*stated) == doc.gfx.size();
  return doc;
}

std::string ECM_Doc::serialize() const {
  std::string out;
  size_t total = 0;
  for (const auto& l : header) total += l.size() + 1;
  for (const auto& b : gfx)
    for (const auto& l : b.raw) total += l.size() + 1;
  for (const auto& l : trailer) total += l.size() + 1;
  out.reserve(total + 64);
  bool first = true;
  auto put = [&](std::string_view line) {
    // LF goes between lines and not after the last one, the reverse of LineIndex's split: the
    // lines "a" and "" give "a\n" again.
    if (!first) out.push_back('\n');
    first = false;
    out.append(line);
  };
  for (std::string_view line : header) {
    if (cog_literal && line.starts_with("CoGfxNum")) {
      // Uses the present size of gfx, so blocks added or removed since parse are counted.
      std::string fresh = "CoGfxNum: " + std::to_string(gfx.size());
      if (ends_with_cr(line)) fresh.push_back('\r');
      put(fresh);
    } else {
      put(line);
    }
  }
  for (const EcmBlockRecord& rec : gfx) {
    for (std::string_view line : rec.raw) {
      LineKV kv = split_gbk(line);
      // A line without an editable key, or whose key has been erased from values, is written out
      // as it stands.
      auto it = kv.has_colon && is_edit_key(kv.key) ? rec.values.find(std::string(kv.key)) : rec.values.end();
      if (it == rec.values.end()) {
        put(line);
        continue;
      }
      // Keeps the key's own bytes up to the colon, leading blanks included. The stored value was
      // trimmed and has lost its CR, so the CR is put back from the raw line below.
      std::string fresh(line.substr(0, line.find(':')));
      fresh += ": ";
      fresh += it->second;
      if (ends_with_cr(line)) fresh.push_back('\r');
      put(fresh);
    }
  }
  for (std::string_view line : trailer) put(line);
  return out;
}

std::string ECM_Doc::header_value(std::string_view key) const {
  for (std::string_view line : header) {
    // The line must be longer than the key, or there would be no next character to look at. That
    // character then keeps a key from matching a longer one, as "SrcBlend" would match
    // "SrcBlendX:".
    if (line.size() <= key.size() || !line.starts_with(key)) continue;
    char next = line[key.size()];
    if (next != ':' && next != ' ') continue;
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    return gbk_to_utf8(trim_gbk(line.substr(colon + 1)));
  }
  return {};
}

// Walks the trailer once, carrying the current combined action and its base actions along and
// copying them into each event found.
std::vector<ActGfx> ECM_Doc::act_gfx_records() const {
  std::vector<ActGfx> out;
  try {
    const size_t n = trailer.size();
    auto kv_at = [&](size_t k) { return split_gbk(trailer[k]); };
    // Every event carries its own copy of the combined action's name and
    // base actions, so a long list of them over many short events would
    // multiply the document; the records stop at a multiple of its size.
    size_t text_bytes = 0;
    for (std::string_view line : trailer) text_bytes += line.size() + 1;
    // A trailer of 1000 bytes, counting one for each line's end, allows 16 * 1000 + 65536 = 81536
    // bytes of records.
    const uint64_t budget = ACT_GFX_BYTES_PER_BYTE * uint64_t(text_bytes) + ACT_GFX_BYTES_EXTRA;
    uint64_t held = 0;
    std::string act;
    std::vector<std::string> base_acts;
    size_t i = 0;
    while (i < n) {
      const LineKV kv = kv_at(i);
      if (kv.key == "CombineActName") {
        act = gbk_to_utf8(kv.value);
        base_acts.clear();
        ++i;
        continue;
      }
      if (kv.key == "BaseActName") {
        base_acts.push_back(gbk_to_utf8(kv.value));
        ++i;
        continue;
      }
      if (kv.key != "EventType" || kv.value != "100") {
        ++i;
        continue;
      }
      // 0 can serve as the mark because a real end is at least j + 1. It stays 0 when another
      // event or action starts first, when the count is not an integer, or when it exceeds the
      // lines left.
      size_t end = 0;  // 0: no end found
      for (size_t j = i; j < n; ++j) {
        const LineKV at = kv_at(j);
        if (j > i && (at.key == "EventType" || at.key == "CombineActName")) break;
        if (at.key != "GfxParamCount") continue;
        std::optional<int64_t> count = parse_integer(gbk_to_utf8(at.value));
        if (!count) break;
        int64_t c = *count < 0 ? 0 : *count;
        if (uint64_t(c) <= n - j - 1) end = j + 1 + size_t(c);
        break;
      }
      // Steps one line instead of past the broken event, so an EventType or CombineActName further
      // on is still met.
      if (end == 0) {
        ++i;
        continue;
      }
      TextLines lines;
      uint64_t cost = sizeof(ActGfx) + act.size();
      for (const std::string& b : base_acts) cost += sizeof(std::string) + b.size();
      for (size_t k = i; k < end; ++k) {
        lines.push_back(trailer[k]);
        cost += 2 * (trailer[k].size() + sizeof(uint32_t));  // the lines, and their text in the block
      }
      // Ends the whole scan: the records gathered so far are returned, and later events are left
      // out even if they would fit.
      if (held + cost > budget) break;
      held += cost;
      ActGfx ev;
      ev.act = act;
      ev.base_acts = base_acts;
      std::optional<std::string_view> start, span, once;
      for (size_t k = i; k < end; ++k) {
        const LineKV e = kv_at(k);
        if (!e.has_colon) continue;
        if (e.key == "StartTime" && !start) start = e.value;
        if (e.key == "TimeSpan" && !span) span = e.value;
        if (e.key == "Once" && !once) once = e.value;
      }
      if (start) ev.start_ms = parse_decimal(gbk_to_utf8(*start)).value_or(0.0);
      if (span) ev.span_ms = parse_decimal(gbk_to_utf8(*span)).value_or(-1.0);
      ev.once = once && *once == "1";
      ev.block = event_block(lines);
      out.push_back(std::move(ev));
      i = end;
    }
  } catch (const std::exception&) {
    // A failure halfway gives an empty list, not a partial one.
    out.clear();
  }
  out.shrink_to_fit();
  return out;
}

EcmInfo ECM_Doc::to_info(const std::string& path) const {
  EcmInfo info;
  info.path = path;
  info.skin_model_path = header_value("SkinModelPath");
  info.src_blend = header_value("SrcBlend");
  info.dest_blend = header_value("DestBlend");
  info.org_color = header_value("OrgColor");
  info.emissive_col = header_value("EmissiveCol");
  info.render_edge = header_value("RenderEdge");
  info.can_cast_shadow = header_value("CanCastShadow");
  info.version = header_value("MOXTVersion");
  // A top-level block reads its record, so edits made before writing show.
  info.gfx.reserve(gfx.size());
  for (const EcmBlockRecord& rec : gfx) info.gfx.push_back(block_from(rec.raw, rec.values));
  info.act_gfx = act_gfx_records();
  for (std::string_view line : trailer) {
    LineKV kv = split_gbk(line);
    // Compared as a number, so "+101" counts too, whereas act_gfx_records wants the exact text
    // "100". A value that is no integer gives nullopt, which never equals 101.
    if (kv.key == "EventType" && parse_integer(gbk_to_utf8(kv.value)) == std::optional<int64_t>(101))
      ++info.sfx_count;
  }
  return info;
}

std::pair<EcmInfo, ECM_Doc> load_ecm(const std::string& path) {
  std::string bytes = read_file(path, MAX_TEXT_FILE_BYTES);
  ECM_Doc doc = ECM_Doc::parse(bytes);
  // info is built before doc is moved into the result; it holds decoded copies and does not depend
  // on doc afterwards.
  EcmInfo info = doc.to_info(path);
  return {std::move(info), std::move(doc)};
}

std::string resolve_smd_from_ecm(const EcmInfo& info, const std::string& ecm_path) {
  const std::string dir = parent_dir(ecm_path);
  std::string skin(trim_utf8(info.skin_model_path));
  if (!skin.empty()) {
    std::string name(trim_utf8(last_component(skin)));
    if (!name.empty()) {
      // The length is tested first because name.size() - 4 would wrap around for a shorter name. A
      // SkinModelPath ending in "hero" is looked up as "hero.smd".
      if (name.size() < 4 || !iequals(std::string_view(name).substr(name.size() - 4), ".smd")) name += ".smd";
      if (auto found = find_in_dir(dir, name)) return *found;
    }
  }
  // Also reached when SkinModelPath names a file that is not in the directory, not just when it is
  // blank.
  if (auto found = find_in_dir(dir, stem(ecm_path) + ".smd")) return *found;
  return {};
}

}  // namespace tessaro
