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

// Key and value of one raw line. Colons, CR and LF never occur inside a GBK
// character, so both are cut on the raw bytes.
struct LineKV {
  std::string_view key;    // trimmed; empty without a colon
  std::string_view value;  // trimmed GBK bytes; empty without a colon
  bool has_colon = false;
};

LineKV split_line(std::string_view line) {
  LineKV kv;
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return kv;
  kv.has_colon = true;
  kv.key = trim_gbk(line.substr(0, colon));
  kv.value = trim_gbk(line.substr(colon + 1));
  return kv;
}

std::string_view key_of(std::string_view line) {
  size_t colon = line.find(':');
  return colon == std::string_view::npos ? std::string_view() : trim_gbk(line.substr(0, colon));
}

bool ends_with_cr(std::string_view s) { return !s.empty() && s.back() == '\r'; }

std::string block_message(const char* fmt, size_t index) {
  char buf[160];
  std::snprintf(buf, sizeof buf, fmt, int(index));
  return buf;
}

// The integer of a count field, or FormatError in the wording of a failed
// integer conversion.
int64_t count_value(std::string_view gbk_value) {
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
GfxBlock block_from(const std::vector<std::string>& lines, const Map& values) {
  GfxBlock b;
  for (const std::string& line : lines) b.raw.push_back(gbk_to_utf8(line));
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
GfxBlock event_block(const std::vector<std::string>& lines) {
  std::map<std::string_view, std::string_view, std::less<>> first;
  for (const std::string& line : lines) {
    LineKV kv = split_line(line);
    if (kv.has_colon && is_edit_key(kv.key)) first.emplace(kv.key, kv.value);
  }
  return block_from(lines, first);
}

std::vector<std::string_view> split_lf(std::string_view bytes) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (true) {
    size_t lf = bytes.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.push_back(bytes.substr(start));
      return lines;
    }
    lines.push_back(bytes.substr(start, lf - start));
    start = lf + 1;
  }
}

}  // namespace

const std::vector<std::string> ECM_Doc::EDIT = {"FxFilePath", "HookName",  "HookOffset",
                                                "HookYaw",    "HookPitch", "HookRot",
                                                "GfxScale",   "GfxAlpha",  "GfxSpeed"};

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

const std::vector<std::string> ECM_Doc::KEYS = [] {
  std::vector<std::string> keys;
  for (const auto& kv : DEFAULT) keys.push_back(kv.first);
  return keys;
}();

std::string EcmBlockRecord::value(const std::string& key) const {
  auto it = values.find(key);
  return it == values.end() ? std::string() : gbk_to_utf8(it->second);
}

void EcmBlockRecord::set(const std::string& key, std::string_view utf8) { values[key] = utf8_to_gbk(utf8); }

ECM_Doc ECM_Doc::parse(std::string_view bytes) {
  std::vector<std::string_view> lines = split_lf(bytes);
  const size_t n = lines.size();
  std::vector<std::string_view> keys(n);
  for (size_t k = 0; k < n; ++k) keys[k] = key_of(lines[k]);
  ECM_Doc doc;

  // The stated block count: the first line anywhere that begins with it.
  std::optional<int64_t> stated;
  for (std::string_view line : lines) {
    if (!line.starts_with("CoGfxNum")) continue;
    size_t colon = line.find(':');
    stated =
        count_value(colon == std::string_view::npos ? std::string_view() : trim_gbk(line.substr(colon + 1)));
    break;
  }

  size_t i = 0;
  while (i < n) {
    std::string_view k = keys[i];
    if (k == "EventType" || k == "CombineActName" || k == "ScriptCount") break;
    ++i;
  }
  for (size_t h = 0; h < i; ++h) doc.header.emplace_back(lines[h]);

  // Blocks are found by their structure; the stated count is only compared.
  while (i < n && keys[i] == "EventType") {
    const size_t index = doc.gfx.size();
    size_t count_line = n;
    for (size_t k = i; k < n; ++k) {
      std::string_view key = keys[k];
      if (key == "GfxParamCount") {
        count_line = k;
        break;
      }
      if (k != i && key == "EventType")
        throw FormatError(block_message("ECM: GFX-блок %d без GfxParamCount", index));
    }
    if (count_line == n) throw FormatError(block_message("ECM: GFX-блок %d оборван", index));
    int64_t count = count_value(split_line(lines[count_line]).value);
    if (count < 0) count = 0;  // a count of lines cannot go backwards
    if (uint64_t(count) > n - count_line - 1)
      throw FormatError(block_message("ECM: GFX-блок %d оборван", index));
    const size_t end = count_line + 1 + size_t(count);
    for (size_t k = count_line + 1; k < end; ++k) {
      std::string_view key = keys[k];
      if (key == "EventType" || key == "CombineActName")
        throw FormatError(block_message("ECM: GfxParam-строки блока %d выглядят как новый блок", index));
    }
    EcmBlockRecord rec;
    for (size_t k = i; k < end; ++k) {
      rec.raw.emplace_back(lines[k]);
      LineKV kv = split_line(lines[k]);
      if (kv.has_colon && is_edit_key(kv.key)) rec.values[std::string(kv.key)] = std::string(kv.value);
    }
    doc.gfx.push_back(std::move(rec));
    i = end;
  }
  for (; i < n; ++i) doc.trailer.emplace_back(lines[i]);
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
    if (!first) out.push_back('\n');
    first = false;
    out.append(line);
  };
  for (const std::string& line : header) {
    if (cog_literal && line.starts_with("CoGfxNum")) {
      std::string fresh = "CoGfxNum: " + std::to_string(gfx.size());
      if (ends_with_cr(line)) fresh.push_back('\r');
      put(fresh);
    } else {
      put(line);
    }
  }
  for (const EcmBlockRecord& rec : gfx) {
    for (const std::string& line : rec.raw) {
      LineKV kv = split_line(line);
      auto it = kv.has_colon && is_edit_key(kv.key) ? rec.values.find(std::string(kv.key)) : rec.values.end();
      if (it == rec.values.end()) {
        put(line);
        continue;
      }
      std::string fresh = line.substr(0, line.find(':'));
      fresh += ": ";
      fresh += it->second;
      if (ends_with_cr(line)) fresh.push_back('\r');
      put(fresh);
    }
  }
  for (const std::string& line : trailer) put(line);
  return out;
}

std::string ECM_Doc::header_value(std::string_view key) const {
  for (const std::string& line : header) {
    if (line.size() <= key.size() || !line.starts_with(key)) continue;
    char next = line[key.size()];
    if (next != ':' && next != ' ') continue;
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    return gbk_to_utf8(trim_gbk(std::string_view(line).substr(colon + 1)));
  }
  return {};
}

std::vector<ActGfx> ECM_Doc::act_gfx_records() const {
  std::vector<ActGfx> out;
  try {
    const size_t n = trailer.size();
    std::vector<LineKV> kvs(n);
    for (size_t k = 0; k < n; ++k) kvs[k] = split_line(trailer[k]);
    std::string act;
    std::vector<std::string> base_acts;
    size_t i = 0;
    while (i < n) {
      const LineKV& kv = kvs[i];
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
      size_t end = 0;  // 0: no end found
      for (size_t j = i; j < n; ++j) {
        std::string_view key = kvs[j].key;
        if (j > i && (key == "EventType" || key == "CombineActName")) break;
        if (key != "GfxParamCount") continue;
        std::optional<int64_t> count = parse_integer(gbk_to_utf8(kvs[j].value));
        if (!count) break;
        int64_t c = *count < 0 ? 0 : *count;
        if (uint64_t(c) <= n - j - 1) end = j + 1 + size_t(c);
        break;
      }
      if (end == 0) {
        ++i;
        continue;
      }
      std::vector<std::string> lines(trailer.begin() + long(i), trailer.begin() + long(end));
      ActGfx ev;
      ev.act = act;
      ev.base_acts = base_acts;
      std::optional<std::string_view> start, span, once;
      for (size_t k = i; k < end; ++k) {
        const LineKV& e = kvs[k];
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
    out.clear();
  }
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
  for (const EcmBlockRecord& rec : gfx) info.gfx.push_back(block_from(rec.raw, rec.values));
  info.act_gfx = act_gfx_records();
  for (const std::string& line : trailer) {
    LineKV kv = split_line(line);
    if (kv.key == "EventType" && parse_integer(gbk_to_utf8(kv.value)) == std::optional<int64_t>(101))
      ++info.sfx_count;
  }
  return info;
}

std::pair<EcmInfo, ECM_Doc> load_ecm(const std::string& path) {
  std::string bytes = read_file(path, MAX_TEXT_FILE_BYTES);
  ECM_Doc doc = ECM_Doc::parse(bytes);
  EcmInfo info = doc.to_info(path);
  return {std::move(info), std::move(doc)};
}

std::string resolve_smd_from_ecm(const EcmInfo& info, const std::string& ecm_path) {
  const std::string dir = parent_dir(ecm_path);
  std::string skin(trim_utf8(info.skin_model_path));
  if (!skin.empty()) {
    std::string name(trim_utf8(last_component(skin)));
    if (!name.empty()) {
      if (name.size() < 4 || !iequals(std::string_view(name).substr(name.size() - 4), ".smd")) name += ".smd";
      if (auto found = find_in_dir(dir, name)) return *found;
    }
  }
  if (auto found = find_in_dir(dir, stem(ecm_path) + ".smd")) return *found;
  return {};
}

}  // namespace tessaro
