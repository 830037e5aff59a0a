// Model assembly: an entry path becomes one Model, its meshes ready for the
// GPU with their decoded textures and drawing class, and the bounding box.
//
// Sections:
//   records      Warning, EntryRecord, MeshData, Model
//   assembly     entry_record_for, load_model, classify_alpha, aabb
//   textures     resolve_texture, load_texture_rgba, load_texture_for_mesh
//
// Everything here is in the viewer basis (vertical axis Z) and makes no
// graphics calls. Texture lookups follow the platform's case rule
// (platform/lookup.h): on a case-sensitive file system the exact name is
// tried, then a case-insensitive match in the same folder, and the path
// returned is the one found on disk.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formats/bon.h"
#include "formats/ecm.h"
#include "formats/ski.h"
#include "formats/smd.h"
#include "formats/texture.h"
#include "platform/lookup.h"
#include "scene/level.h"

namespace tessaro {

// ---- records ---------------------------------------------------------------
// One problem found while loading.
struct Warning {
  Level level = Level::warn;
  std::string text;
};

// The files that make up a model, as entry resolution finds them.
struct EntryRecord {
  std::string ski;  // always present
  std::string bon;  // empty when the model has no skeleton file
  std::optional<Manifest> manifest;
  std::optional<EcmInfo> ecm;  // only for a model opened through its configuration
  std::vector<Warning> warnings;
};

// One mesh ready for the GPU.
struct MeshData {
  std::string name;
  std::vector<float> positions;   // V x 3, viewer basis
  std::vector<float> normals;     // V x 3, unit, viewer basis
  std::vector<float> uvs;         // V x 2, as stored (v = 0 is the image's top row)
  std::vector<uint32_t> indices;  // three a triangle
  std::string tex_name;           // as stored in the .ski
  // Absent when not found, not decodable or beyond the load's limits; meshes
  // naming one texture file share its image.
  std::shared_ptr<const Image> tex_rgba;
  std::string tex_path;               // the texture file found, or empty
  std::string alpha_mode = "opaque";  // "opaque" or "blend"
  bool two_sided = false;
  float diffuse_alpha = 1.0f;         // opacity of a blended mesh
  int mesh_type = 0;                  // 0 skin, 1 rigid
  std::vector<int32_t> bone_indices;  // V x 4, skin meshes only (empty for rigid)
  std::vector<float> bone_weights;    // V x 4, skin meshes only (empty for rigid)
  int64_t rigid_bone = -1;            // bone of a rigid mesh; -1 for skin meshes

  size_t vertex_count() const { return positions.size() / 3; }
  size_t triangle_count() const { return indices.size() / 3; }
};

// The assembled scene of one model.
struct Model {
  std::string source_path;       // the entry file that was opened, unchanged
  std::string ski_path;          // the .ski actually read
  std::vector<MeshData> meshes;  // .ski order: skin meshes, then rigid
  std::array<float, 3> aabb_min{-1.0f, -1.0f, -1.0f};
  std::array<float, 3> aabb_max{1.0f, 1.0f, 1.0f};
  std::optional<Skeleton> skeleton;
  std::optional<Manifest> manifest;
  std::optional<EcmInfo> ecm;
  std::string bon_path;           // the .bon named by the entry (also when reading it failed)
  std::vector<Warning> warnings;  // the entry's, then assembly's, in order

  std::array<double, 3> center() const;
  // Radius of the sphere through the box's corners.
  double radius() const;
  size_t vertex_count() const;
  // Sum over the meshes of floor(index count / 3).
  size_t triangle_count() const;
};

// ---- assembly --------------------------------------------------------------
// The entry record of `path`, as entry resolution finds it (scene/entry.h).
EntryRecord entry_record_for(const std::string& path);

// What the textures of one model load may cost: each one is held to
// `texture` (the window passes its GL_MAX_TEXTURE_SIZE there), and all the
// decoded images of the load together to `texture_bytes`. Both are decided
// from each file's header, before its pixels are decoded.
constexpr uint64_t MAX_MODEL_TEXTURE_BYTES = 1ull << 30;
struct ModelLoadLimits {
  TextureLimits texture;
  uint64_t texture_bytes = MAX_MODEL_TEXTURE_BYTES;
};

// Loads the model behind an entry path. Failures of entry resolution and of
// reading the .ski reach the caller (IoError, FormatError); a missing or
// undecodable texture, or one beyond the limits, leaves that mesh's
// tex_rgba absent and prints its "[DDS]" line. A texture file named by
// several meshes is decoded once. Each folder is listed at most once per
// call.
Model load_model(const std::string& path, const ModelLoadLimits& limits = {});

// "blend" when the material's diffuse alpha is below 0.999, else "opaque"
// (also without a material).
std::string classify_alpha(const Material* material);

// Componentwise box of the positions of every mesh that has a vertex, in
// float32; (-1, -1, -1) to (1, 1, 1) when none has one. A vertex with a
// non-finite coordinate is left out (counted in `skipped` when given), so
// the box is always finite; load_model then adds a warning saying so.
std::pair<std::array<float, 3>, std::array<float, 3>> aabb(const std::vector<MeshData>& meshes,
                                                           size_t* skipped = nullptr);

// ---- textures --------------------------------------------------------------
// The texture file a .ski's texture name refers to: the name's last component
// tried under "textures" beside the .ski, then beside it, first as named and
// then with .dds, .png and .tga. Empty text when nothing exists. `cache`
// (optional) holds the folder listings for the case fallback.
std::string resolve_texture(const std::string& tex_name, const std::string& ski_path,
                            DirCache* cache = nullptr);

// Decodes a texture file by its content (8-bit RGBA, top row first); throws
// IoError or FormatError (also for an image beyond `limits`).
Image load_texture_rgba(const std::string& path, const TextureLimits& limits = {});

// Resolves and decodes a mesh's texture: (image or absent, path or empty).
// A file that is found but cannot be decoded prints a "[DDS]" line and
// gives (absent, path).
std::pair<std::optional<Image>, std::string> load_texture_for_mesh(const std::string& tex_name,
                                                                   const std::string& ski_path,
                                                                   DirCache* cache = nullptr);

}  // namespace tessaro
