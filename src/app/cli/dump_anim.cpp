// `--dump` of meshes, skeletons, manifests and clips.
#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/cli/dump.h"
#include "formats/bon.h"
#include "formats/repr.h"
#include "formats/ski.h"
#include "formats/smd.h"
#include "formats/stck.h"
#include "platform/fs.h"
#include "platform/lookup.h"

namespace tessaro {

using json = nlohmann::ordered_json;

// One to_json per record whose dump needs no options; nlohmann's conversions
// find them for the records and for arrays of them.
void to_json(json& j, const Material& m) {
  // The raw bytes go through repr_bytes because a JSON string has to be valid UTF-8 and arbitrary
  // bytes need not be.
  j = json{{"two_sided", m.two_sided}, {"diffuse_alpha", m.diffuse_alpha}, {"raw", repr_bytes(m.raw)}};
}

void to_json(json& j, const Bone& b) {
  j = json::object();
  j["name"] = b.name;
  j["parent"] = b.parent;
  j["flag"] = b.flag;
  j["children"] = b.children;
  // Matrices are written by matrix_json as four rows of four, while m1raw and m2raw below keep the
  // layout they have in the record.
  j["local"] = matrix_json(b.local);
  j["glob"] = matrix_json(b.glob);
  j["matrix_local"] = matrix_json(b.matrix_local);
  j["m1raw"] = b.m1raw;
  j["m2raw"] = b.m2raw;
}

void to_json(json& j, const Hook& h) {
  j = json::object();
  j["name"] = h.name;
  j["bone"] = h.bone;
  j["a"] = h.a;
  j["matrix"] = h.matrix;
  // A hook without a world matrix keeps the key, with null as its value.
  j["world"] = h.world ? matrix_json(*h.world) : json(nullptr);
}

namespace {

// A flat array of N-tuples (V x 3 positions, ...) as a list of tuples.
template <size_t N, class T>
std::vector<std::array<T, N>> tuples(const std::vector<T>& flat) {
  // Integer division drops an incomplete tail: ten values with N = 3 give three tuples, and the
  // tenth is left out. This also keeps every index in the copy below within flat; the last one
  // read there is flat[8].
  std::vector<std::array<T, N>> out(flat.size() / N);
  for (size_t i = 0; i < out.size(); ++i)
    for (size_t k = 0; k < N; ++k) out[i][k] = flat[i * N + k];
  return out;
}

// An empty result means no --skeleton was given. A file that was named but cannot be loaded throws
// instead, so the two cases are not confused.
std::optional<Skeleton> skeleton_option(const DumpOptions& opts) {
  if (!opts.skeleton) return std::nullopt;
  return load_skeleton(*opts.skeleton);
}

}  // namespace

json dump_ski(const std::string& path, const DumpOptions& opts) {
  // Kept in a local for the whole function because load_ski gets a pointer to it, or null when
  // there is no skeleton.
  const std::optional<Skeleton> sk = skeleton_option(opts);
  const SkiData d = load_ski(path, sk ? &*sk : nullptr);
  json j;
  j["ski_type"] = d.ski_type;
  j["bips"] = d.bips;
  j["textures"] = d.textures;
  j["materials"] = json(d.materials);
  json meshes = json::array();
  for (const Mesh& m : d.meshes) {
    json o;
    o["name"] = m.name;
    o["mesh_type"] = m.mesh_type;
    o["tex_index"] = m.tex_index;
    o["mat_index"] = m.mat_index;
    o["tex_name"] = m.tex_name;
    o["rigid_bone"] = m.rigid_bone;
    o["vertex_count"] = m.vertex_count();
    o["triangle_count"] = m.triangle_count();
    // Grouped before being summarised, so that "count" and the first items are in vertices and not
    // in single floats: 100 vertices report 100 and show 8 triples, where the flat array would
    // report 300.
    o["positions"] = summarised(tuples<3>(m.positions), opts);
    o["normals"] = summarised(tuples<3>(m.normals), opts);
    o["uvs"] = summarised(tuples<2>(m.uvs), opts);
    o["indices"] = summarised(tuples<3>(m.indices), opts);
    // For other mesh types the two bone keys are left out altogether, not written as null.
    if (m.mesh_type == 0) {
      o["bone_indices"] = summarised(tuples<4>(m.bone_indices), opts);
      o["bone_weights"] = summarised(tuples<4>(m.bone_weights), opts);
    }
    meshes.push_back(o);
  }
  j["meshes"] = meshes;
  return j;
}

// The options parameter is unnamed because nothing here depends on it; it stays in the signature
// so that the function fits DumpKind::dump.
json dump_bon(const std::string& path, const DumpOptions&) {
  const Skeleton sk = load_skeleton(path);
  json j;
  j["name"] = sk.name;
  j["bon_type"] = sk.bon_type;
  j["fps"] = sk.fps;
  j["bones"] = json(sk.bones);
  j["hooks"] = json(sk.hooks);
  return j;
}

json dump_smd(const std::string& path, const DumpOptions&) {
  const Manifest m = load_manifest(path);
  json j;
  j["filepath"] = m.filepath;
  j["version"] = m.version;
  j["bon_raw"] = m.bon_raw;
  j["ski_raw"] = m.ski_raw;
  j["phy_raw"] = m.phy_raw;
  j["anim_dir_raw"] = m.anim_dir_raw;
  j["bon_path"] = m.bon_path;
  j["ski_path"] = m.ski_path;
  j["anim_dir"] = m.anim_dir;
  // One cache is shared by all the resolve_stck calls below, so that it can serve the whole list
  // of actions.
  DirCache cache;
  json actions = json::array();
  for (const Action& a : m.actions)
    actions.push_back({{"name", a.name}, {"fname", a.fname}, {"stck_path", m.resolve_stck(a, &cache)}});
  j["actions"] = actions;
  return j;
}

json dump_stck(const std::string& path, const DumpOptions& opts) {
  // Tested before any file is read, so this combination fails at once.
  if (opts.frame && !opts.skeleton) throw std::runtime_error("--frame: нужен --skeleton BON");
  const std::optional<Skeleton> sk = skeleton_option(opts);
  // A named local declared before the loader, so the bytes outlive it even if it refers to them
  // instead of copying.
  const std::string bytes = read_file(path);
  STCK_Loader loader(bytes, sk ? &*sk : nullptr, path);
  const Clip c = loader.parse();
  json j;
  j["name"] = c.name;
  // Read after parse() has run, since the loader takes the version from the clip being parsed.
  j["version"] = loader.version();
  j["begin"] = c.begin;
  j["end"] = c.end;
  j["fps"] = c.fps;
  j["nframes"] = c.nframes;
  json groups = json::array();
  for (const auto& [bone, g] : c.groups) {
    std::vector<std::array<double, 3>> locs(g.locs.size());
    // Each location is copied into a plain array of three doubles, a type nlohmann converts to a
    // JSON array by itself.
    for (size_t i = 0; i < locs.size(); ++i) locs[i] = {g.locs[i][0], g.locs[i][1], g.locs[i][2]};
    json o;
    o["bone"] = bone;
    o["L1"] = g.L1;
    o["L2"] = g.L2;
    o["sl"] = g.sl;
    o["sr"] = g.sr;
    o["locs"] = summarised(locs, opts);
    o["rots"] = summarised(g.rots, opts);
    groups.push_back(o);
  }
  j["groups"] = groups;
  // The pose needs both options; with a skeleton alone the clip is dumped without the "frame" and
  // "pose" keys.
  if (sk && opts.frame) {
    const PoseWorld pw = sample_pose_world(c, *opts.frame);
    j["frame"] = *opts.frame;
    json pose = json::array();
    // One index serves world, glob and the skeleton's bones, so all three must be in the same bone
    // order and the pose must not be longer than the bone list.
    for (size_t i = 0; i < pw.world.size(); ++i)
      pose.push_back({{"bone", i},
                      {"name", sk->bones[i].name},
                      {"world", matrix_json(pw.world[i])},
                      {"glob", matrix_json(pw.glob[i])}});
    j["pose"] = pose;
  }
  return j;
}

}  // namespace tessaro
