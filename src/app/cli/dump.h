// `tessaro --dump`: the reader's result of one engine file as JSON, whose keys
// are the field names of the reader's records.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "formats/doc_text.h"

namespace tessaro {

struct DumpOptions {
  std::optional<std::string> skeleton;  // --skeleton BON
  std::optional<long long> frame;       // --frame N
  bool full = false;                    // --full: long arrays in whole
};

// One file kind: its lower-case extension and the function that dumps it.
// A dump function throws on failure (the text is printed, exit 1).
struct DumpKind {
  const char* ext;
  nlohmann::ordered_json (*dump)(const std::string& path, const DumpOptions& opts);
};

// Matrix helpers shared by the dump functions: four rows of four numbers,
// printed with enough digits to round-trip a double.
class Matrix;
nlohmann::ordered_json matrix_json(const Matrix& m);

// A float32 as the shortest decimal that reads back as the same float, so
// that 0.1f prints as 0.1 and not as its double expansion.
double shortest(float f);

// An array printed whole with --full, else its length and its first items.
template <class T>
nlohmann::ordered_json summarised(const std::vector<T>& v, const DumpOptions& opts, size_t head = 8) {
  if (opts.full || v.size() <= head) return nlohmann::ordered_json(v);
  nlohmann::ordered_json j;
  j["count"] = v.size();
  j["first"] = std::vector<T>(v.begin(), v.begin() + long(head));
  return j;
}

// The same for a document's lines.
inline nlohmann::ordered_json summarised(const TextLines& lines, const DumpOptions& opts, size_t head = 8) {
  if (opts.full || lines.size() <= head) return nlohmann::ordered_json(lines.to_strings());
  nlohmann::ordered_json j;
  j["count"] = lines.size();
  j["first"] = std::vector<std::string>(lines.begin(), lines.begin() + long(head));
  return j;
}

// Meshes, skeletons, manifests and clips (dump_anim.cpp).
nlohmann::ordered_json dump_ski(const std::string& path, const DumpOptions& opts);
nlohmann::ordered_json dump_bon(const std::string& path, const DumpOptions& opts);
nlohmann::ordered_json dump_smd(const std::string& path, const DumpOptions& opts);
nlohmann::ordered_json dump_stck(const std::string& path, const DumpOptions& opts);

// The text documents (dump_docs.cpp).
nlohmann::ordered_json dump_ecm(const std::string& path, const DumpOptions& opts);
nlohmann::ordered_json dump_gfx(const std::string& path, const DumpOptions& opts);

}  // namespace tessaro
