/*
 * Builds a Model from an entry path. load_model resolves the path to its files, reads the skeleton
 * first because the .ski reader takes it, then moves each mesh's arrays into a MeshData with its
 * texture and drawing class; the box comes last, from the finished meshes. One DirCache serves the
 * name lookups of a load, and one TextureSet holds its images and byte budget. A bad .bon or
 * texture costs only that part, while an exception from entry resolution or the .ski reader leaves
 * load_model. load_texture_for_mesh stands apart from that path, with neither shared images nor a
 * budget.
 */
#include "scene/model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <tuple>

#include "formats/error.h"
#include "formats/pw_str.h"
#include "formats/repr.h"
#include "platform/console.h"
#include "platform/fs.h"
#include "scene/entry.h"

namespace tessaro {
namespace {

// Name without its last extension, as the engine's tools split names: a
// leading dot does not start an extension (".tga" has none).
std::string strip_ext(const std::string& base) {
  // Leading dots are skipped first: "..a.tga" has start 2 and its last dot at 3, so it gives
  // "..a", while ".tga" has start 1 and dot 0 and comes back whole.
  size_t start = 0;
  while (start < base.size() && base[start] == '.') ++start;
  const size_t dot = base.rfind('.');
  if (dot == std::string::npos || dot < start) return base;
  return base.substr(0, dot);
}

// The "textures" folder beside the .ski, by the case rule, or nullopt.
std::optional<std::string> textures_dir(const std::string& dir, DirCache* cache) {
  // The exact name is probed before any listing. Where the file system ignores case, a miss here
  // is final, so the folder is never listed.
  const std::string exact = join_path(dir, "textures");
  if (is_dir(exact)) return exact;
  if (fs_case_insensitive()) return std::nullopt;
  DirCache local;
  DirCache& c = cache ? *cache : local;
  for (const std::string& n : c.list(dir)) {
    if (iequals(n, "textures") && is_dir(join_path(dir, n))) return join_path(dir, n);
  }
  return std::nullopt;
}

}  // namespace

// The first operand is widened to double, so the sum of two large floats neither overflows nor
// rounds to float before the halving.
std::array<double, 3> Model::center() const {
  return {(double(aabb_min[0]) + aabb_max[0]) / 2, (double(aabb_min[1]) + aabb_max[1]) / 2,
          (double(aabb_min[2]) + aabb_max[2]) / 2};
}

// Half the box's diagonal. For the default box each side is 2, so s is 12 and the radius sqrt(12)
// / 2, about 1.73.
double Model::radius() const {
  double s = 0;
  for (int i = 0; i < 3; ++i) {
    const double d = double(aabb_max[size_t(i)]) - aabb_min[size_t(i)];
    s += d * d;
  }
  return std::sqrt(s) / 2;
}

size_t Model::vertex_count() const {
  size_t n = 0;
  for (const MeshData& m : meshes) n += m.vertex_count();
  return n;
}

size_t Model::triangle_count() const {
  size_t n = 0;
  // Divided mesh by mesh, so leftover indices never add up across meshes: counts of 4 and 5 give 1
  // + 1, not 3.
  for (const MeshData& m : meshes) n += m.indices.size() / 3;
  return n;
}

EntryRecord entry_record_for(const std::string& path) { return resolve_entry(path); }

std::string classify_alpha(const Material* material) {
  if (material && material->diffuse_alpha < 0.999f) return "blend";
  return "opaque";
}

std::pair<std::array<float, 3>, std::array<float, 3>> aabb(const std::vector<MeshData>& meshes,
                                                           size_t* skipped) {
  std::array<float, 3> lo{}, hi{};
  // False until a finite vertex is seen. That first vertex sets both corners on every axis;
  // without the flag the zeros in lo and hi would pull the origin into the box.
  bool any = false;
  if (skipped) *skipped = 0;
  for (const MeshData& m : meshes) {
    const size_t n = m.vertex_count();
    for (size_t v = 0; v < n; ++v) {
      const float* p = &m.positions[v * 3];
      // A NaN or infinite coordinate would make the box (and the camera
      // framing it) meaningless.
      if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
        if (skipped) ++*skipped;
        continue;
      }
      for (size_t k = 0; k < 3; ++k) {
        if (!any || p[k] < lo[k]) lo[k] = p[k];
        if (!any || p[k] > hi[k]) hi[k] = p[k];
      }
      any = true;
    }
  }
  if (!any) return {{-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}};
  return {lo, hi};
}

std::string resolve_texture(const std::string& tex_name, const std::string& ski_path, DirCache* cache) {
  if (tex_name.empty()) return {};
  const std::string base = trim_space(last_component(tex_name));
  if (base.empty()) return {};
  const std::string st = strip_ext(base);
  // For "a.b.tga" this gives "a.b.tga", "a.b.dds", "a.b.png" and "a.b.tga" again; the repeat
  // matters only after the others have missed.
  const std::string names[4] = {base, st + ".dds", st + ".png", st + ".tga"};
  DirCache local;
  DirCache* c = cache ? cache : &local;
  const std::string dir = parent_dir(ski_path);
  // All four names are tried in this folder before any beside the .ski, so textures/a.png wins
  // over an a.tga next to the model.
  if (std::optional<std::string> tex = textures_dir(dir, c)) {
    for (const std::string& n : names)
      if (std::optional<std::string> found = find_in_dir(*tex, n, c)) return *found;
  }
  for (const std::string& n : names)
    if (std::optional<std::string> found = find_in_dir(dir, n, c)) return *found;
  return {};
}

Image load_texture_rgba(const std::string& path, const TextureLimits& limits) {
  return load_texture_file(path, limits);
}

namespace {

void print_texture_failure(const std::string& path, const std::string& failure) {
  // Joined, not formatted: a failure text may hold a NUL byte.
  print_line("[DDS] не декодировано '" + path + "': " + failure);
}

// The decoded textures of one model load, one entry a file, and what is
// left of the load's budget.
class TextureSet {
 public:
  explicit TextureSet(const ModelLoadLimits& limits) : limits_(limits), left_(limits.texture_bytes) {}

  // The image of a resolved texture file, or null after printing why not.
  std::shared_ptr<const Image> get(const std::string& path) {
    // The entry is made before decoding and stays after a failure, so a bad file is tried once per
    // load and later meshes reuse its stored failure text.
    auto [it, fresh] = files_.try_emplace(path);
    Entry& e = it->second;
    if (fresh) {
      try {
        // Runs on the header, so an image over budget is refused before its pixels are decoded.
        // The throw lands in the catch below and becomes this entry's failure; an image of exactly
        // left_ bytes still fits.
        auto fits = [&](const TextureHeader& h) {
          if (h.rgba_bytes() > left_)
            throw FormatError(std::string(texture_kind_name(h.kind)) + ": " + std::to_string(h.width) + "x" +
                              std::to_string(h.height) + " would take " + std::to_string(h.rgba_bytes()) +
                              " bytes decoded, more than the " + std::to_string(left_) + " left of " +
                              std::to_string(limits_.texture_bytes) + " for the whole model");
        };
        Image img = load_texture_file(path, limits_.texture, fits);
        // The min keeps the unsigned budget from wrapping: with 10 bytes left and a 12-byte image
        // it ends at 0.
        left_ -= std::min<uint64_t>(left_, img.rgba.size());
        e.image = std::make_shared<const Image>(std::move(img));
      } catch (const std::exception& ex) {
        e.failure = repr_exception(ex);
      }
    }
    // Every mesh that names a file that failed prints its own line.
    if (!e.image) print_texture_failure(path, e.failure);
    return e.image;
  }

 private:
  struct Entry {
    std::shared_ptr<const Image> image;
    std::string failure;
  };
  // Held by reference, so the limits must outlive the set; in load_model they are the caller's
  // argument.
  const ModelLoadLimits& limits_;
  // Only a decoded image lowers this. A refused one leaves it as it was, so a smaller texture of a
  // later mesh can still fit.
  uint64_t left_;
  std::map<std::string, Entry> files_;
};

}  // namespace

std::pair<std::optional<Image>, std::string> load_texture_for_mesh(const std::string& tex_name,
                                                                   const std::string& ski_path,
                                                                   DirCache* cache) {
  std::string path = resolve_texture(tex_name, ski_path, cache);
  if (path.empty()) return {std::nullopt, {}};
  try {
    return {load_texture_rgba(path), path};
  } catch (const std::exception& e) {
    print_texture_failure(path, repr_exception(e));
    return {std::nullopt, path};
  }
}

Model load_model(const std::string& path, const ModelLoadLimits& limits) {
  EntryRecord entry = entry_record_for(path);
  // A skeleton that cannot be read leaves the model static: weights then
  // name bones by their bip indices.
  std::optional<Skeleton> skeleton;
  if (!entry.bon.empty()) {
    try {
      skeleton = load_skeleton(entry.bon);
    } catch (const std::exception& e) {
      entry.warnings.push_back(
          {Level::warn, "Скелет .bon не разобран (" + repr_exception(e) + ") — скин прямыми индексами."});
    }
  }
  // Outside the try on purpose of the contract: without a readable .ski there is no model, so its
  // exception goes to the caller. A null skeleton selects direct bone indices.
  SkiData ski = load_ski(entry.ski, skeleton ? &*skeleton : nullptr);

  Model model;
  model.source_path = path;
  model.ski_path = entry.ski;
  model.bon_path = entry.bon;
  model.skeleton = std::move(skeleton);
  model.manifest = std::move(entry.manifest);
  model.ecm = std::move(entry.ecm);
  DirCache cache;  // one listing per folder for the whole load
  TextureSet textures(limits);
  model.meshes.reserve(ski.meshes.size());
  for (Mesh& m : ski.meshes) {
    MeshData d;
    // Must stay ahead of the moves below, which empty m.tex_name.
    d.tex_path = resolve_texture(m.tex_name, entry.ski, &cache);
    if (!d.tex_path.empty()) d.tex_rgba = textures.get(d.tex_path);
    // An index past the material list gives null, and the mesh is then opaque, one-sided and of
    // opacity 1.
    const Material* mat = m.mat_index < ski.materials.size() ? &ski.materials[m.mat_index] : nullptr;
    d.alpha_mode = classify_alpha(mat);
    d.two_sided = mat ? mat->two_sided : false;
    d.diffuse_alpha = mat ? mat->diffuse_alpha : 1.0f;
    d.name = std::move(m.name);
    d.positions = std::move(m.positions);
    d.normals = std::move(m.normals);
    d.uvs = std::move(m.uvs);
    d.indices = std::move(m.indices);
    d.tex_name = std::move(m.tex_name);
    d.mesh_type = m.mesh_type;
    d.bone_indices = std::move(m.bone_indices);
    d.bone_weights = std::move(m.bone_weights);
    d.rigid_bone = m.rigid_bone;
    model.meshes.push_back(std::move(d));
  }
  size_t skipped = 0;
  // Measured on model.meshes, since the positions have been moved out of ski by now. If every
  // vertex was skipped, the default box comes back and the warning below still appears.
  std::tie(model.aabb_min, model.aabb_max) = aabb(model.meshes, &skipped);
  // Has to precede the push_back below, as this assignment replaces the whole list. It already
  // carries any skeleton warning.
  model.warnings = std::move(entry.warnings);
  if (skipped)
    model.warnings.push_back({Level::warn, "Вершин с нечисловыми координатами: " + std::to_string(skipped) +
                                               " — рамка модели и камера строятся без них."});
  return model;
}

}  // namespace tessaro
