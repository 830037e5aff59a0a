// Model configuration document (.ecm).
//
// An .ecm is GBK text, one "Key: value" per line, lines ending CR LF. It is
// read into three consecutive regions: the header, the top-level effect
// blocks (always-on effects bound to hook bones) and the trailer (combined
// actions with their events, scripts). The document keeps every line as the
// file's raw bytes (CR included), so writing an unedited document gives the
// input byte for byte, undecodable bytes included; values are decoded to
// UTF-8 only when they are read.
//
// Sections: records (GfxBlock, ActGfx, EcmInfo), the document (ECM_Doc),
// file helpers (load_ecm, resolve_smd_from_ecm).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/doc_text.h"

namespace tessaro {

// ---- records ---------------------------------------------------------------

// One effect binding. All fields are UTF-8 text as the file holds them
// (bytes that are not valid GBK dropped), empty when the key is absent.
struct GfxBlock {
  std::string fx_file;      // FxFilePath: relative to the client's effect root
  std::string hook;         // HookName
  std::string scale;        // GfxScale
  std::string alpha;        // GfxAlpha
  std::string speed;        // GfxSpeed
  std::string hook_offset;  // HookOffset, "x, y, z"
  std::string hook_yaw;     // HookYaw
  std::string hook_pitch;   // HookPitch
  std::string hook_rot;     // HookRot
  TextLines raw;            // the block's lines in order, each with its CR
};

// One effect event of a combined action.
struct ActGfx {
  std::string act;                     // combined action; empty before the first CombineActName
  std::vector<std::string> base_acts;  // BaseActName values since the last CombineActName
  double start_ms = 0.0;               // StartTime
  double span_ms = -1.0;               // TimeSpan; negative: unlimited
  bool once = false;                   // Once is exactly "1"
  GfxBlock block;
};

struct EcmInfo {
  std::string path;  // the file read, as given
  std::string skin_model_path;
  std::string src_blend;
  std::string dest_blend;
  std::string org_color;
  std::string emissive_col;
  std::string render_edge;
  std::string can_cast_shadow;
  std::string version;  // MOXTVersion
  std::vector<GfxBlock> gfx;
  std::vector<ActGfx> act_gfx;
  int64_t sfx_count = 0;  // sound events (EventType 101) of the trailer
};

// ---- the document ----------------------------------------------------------

// A top-level effect block: its lines and the values of its editable keys.
// Lines and values are GBK bytes as in the file; a value is the text after
// the line's first colon without surrounding white space, and where a key
// repeats the last occurrence is held.
struct EcmBlockRecord {
  TextLines raw;
  std::map<std::string, std::string> values;

  bool has(const std::string& key) const { return values.count(key) != 0; }
  // The value of an editable key as UTF-8, empty when absent.
  std::string value(const std::string& key) const;
  // Replaces (or adds) the value of an editable key; `utf8` is encoded to GBK
  // and takes effect on the next serialize().
  void set(const std::string& key, std::string_view utf8);
};

class ECM_Doc {
 public:
  // The editable keys, in the engine's order.
  static const std::vector<std::string> EDIT;
  // The engine's layout of a fresh effect block: key and value, in order.
  static const std::vector<std::pair<std::string, std::string>> DEFAULT;
  // The keys of DEFAULT in order.
  static const std::vector<std::string> KEYS;

  // Lines are held compactly (TextLines): a document costs about its size
  // and a few bytes a line.
  TextLines header;
  std::vector<EcmBlockRecord> gfx;
  TextLines trailer;
  // A CoGfxNum line exists and its count equals the number of blocks read.
  bool cog_literal = false;

  // Parses the bytes of an .ecm. Throws FormatError for a block that has no
  // GfxParamCount before the next block, a block cut short by the end of the
  // file, parameter lines that look like a new block, a block's GfxParamCount
  // that is not an integer, and a CoGfxNum line whose value is not one.
  // A negative GfxParamCount counts as zero parameter lines.
  static ECM_Doc parse(std::string_view bytes);

  // The document as bytes: header and trailer as read (a literal CoGfxNum
  // regenerated from the block count), block lines with an editable key
  // rewritten as "key: value" from the record.
  std::string serialize() const;

  EcmInfo to_info(const std::string& path) const;
  // The value of the first header line "key:" or "key ..." that has a colon.
  std::string header_value(std::string_view key) const;
  // The effect events of the trailer; broken events are skipped. Never throws.
  std::vector<ActGfx> act_gfx_records() const;
};

// ---- files -----------------------------------------------------------------

// Reads the file whole (IoError when it cannot be read) and parses it.
std::pair<EcmInfo, ECM_Doc> load_ecm(const std::string& path);

// The model's manifest beside the .ecm: the last component of SkinModelPath
// (".smd" appended unless present), else the .ecm's own stem with ".smd",
// each looked up by the case rule. Empty text when neither exists.
std::string resolve_smd_from_ecm(const EcmInfo& info, const std::string& ecm_path);

}  // namespace tessaro
