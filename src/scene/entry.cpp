/*
 * Turns the path a user opened into a record of mesh, skeleton, optional manifest and optional
 * effects configuration, plus warnings. resolve_entry starts resolve with promotion allowed; for a
 * mesh or manifest, resolve first asks promote_to_ecm for a configuration and, given one, runs
 * itself again on that path. A neighbouring configuration or manifest is accepted only after
 * same_file shows that it leads back to the opened file. A rejected neighbour or an absent
 * skeleton costs a warning, while a break in the chain actually being followed throws.
 */
#include "scene/entry.h"

#include <exception>
#include <filesystem>
#include <optional>
#include <system_error>

#include "formats/ecm.h"
#include "formats/error.h"
#include "formats/repr.h"
#include "formats/smd.h"
#include "platform/fs.h"
#include "platform/lookup.h"

namespace tessaro {

namespace {

std::string file_name(const std::string& path) { return last_component(path); }

// `path` with its extension replaced, looked up beside it by the case rule:
// the name as found on disk, or the plain replacement when nothing is there.
std::string neighbour(const std::string& path, const std::string& ext, bool* exists) {
  std::string dir = parent_dir(path);
  std::string name = stem(path) + ext;
  if (auto found = find_in_dir(dir, name)) {
    *exists = true;
    return *found;
  }
  *exists = false;
  return join_path(dir, name);
}

std::string normalised(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(fs_path(path), ec);
  // If the absolute form cannot be computed, the path is compared as given instead of failing the
  // whole lookup.
  if (ec) p = fs_path(path);
  // Normalising is purely textual: "a/./b/../c.ski" becomes "a/c.ski", and symbolic links are not
  // followed.
  std::string out = path_utf8(p.lexically_normal());
  if (fs_case_insensitive()) {
    for (char& c : out)
      if (c == '/') c = '\\';
    out = fold_case(out);
  }
  return out;
}

EntryRecord resolve(const std::string& path, bool allow_promotion) {
  const std::string ext = lower_ext(path);
  std::vector<Warning> warnings;

  // The nested call gets an .ecm path and promotion off, so the recursion is one level deep. When
  // promotion yields nothing, its warning stays in the list and the file is opened as it is.
  if (allow_promotion && (ext == ".ski" || ext == ".smd")) {
    std::string ecm = promote_to_ecm(path, warnings);
    if (!ecm.empty()) {
      EntryRecord rec = resolve(ecm, false);
      const size_t blocks = rec.ecm ? rec.ecm->gfx.size() : 0;
      warnings.push_back({Level::info, "Открыт " + file_name(path) + " — модель собрана по связям из " +
                                           file_name(ecm) + " (GFX-блоков: " + std::to_string(blocks) +
                                           ")."});
      // A successful promotion has added no warnings, so the info note comes first and the nested
      // record's own warnings follow it.
      warnings.insert(warnings.end(), rec.warnings.begin(), rec.warnings.end());
      rec.warnings = std::move(warnings);
      return rec;
    }
  }

  EntryRecord rec;
  if (ext == ".ecm") {
    auto [info, doc] = load_ecm(path);
    std::string smd = resolve_smd_from_ecm(info, path);
    if (smd.empty())
      throw FormatError(".ecm: не разрешён SkinModelPath -> .smd (" +
                        (info.skin_model_path.empty() ? std::string("<пусто>") : info.skin_model_path) + ")");
    rec.manifest = load_manifest(smd);
    rec.ecm = std::move(info);
  } else if (ext == ".smd") {
    rec.manifest = load_manifest(path);
  } else if (ext == ".ski") {
    bool exists = false;
    std::string smd = neighbour(path, ".smd", &exists);
    if (exists) {
      // The manifest beside a bare mesh is optional, so a failure to read it is caught here and
      // rec.manifest stays unset. The mesh then opens through the branch without a manifest below.
      try {
        Manifest m = load_manifest(smd);
        if (same_file(m.ski_path, path))
          rec.manifest = std::move(m);
        else
          warnings.push_back({Level::warn, "Рядом лежит " + file_name(smd) +
                                               ", но он ссылается на другой .ski — анимации не взяты."});
      } catch (const std::exception& e) {
        warnings.push_back({Level::warn, "Соседний .smd не разобран (" + repr_exception(e) +
                                             ") — открыт голый .ski без анимаций."});
      }
    }
  } else {
    throw FormatError("Неподдерживаемое расширение: " + ext + " (нужно .ecm/.smd/.ski)");
  }

  if (rec.manifest) {
    rec.ski = rec.manifest->ski_path;
    rec.bon = rec.manifest->bon_path;
  } else {
    // Only a bare .ski gets here, since the other branches either set the manifest or throw. The
    // exists flag is ignored because is_file checks the skeleton path further down.
    bool exists = false;
    rec.ski = path;
    rec.bon = neighbour(path, ".bon", &exists);
  }
  if (rec.ski.empty() || !is_file(rec.ski))
    throw IoError(".ski не найден: " + (rec.ski.empty() ? std::string("<пусто>") : rec.ski));
  // An empty skeleton path passes without a warning. A path to an absent file is cleared after the
  // warning, so a non-empty rec.bon named an existing file at this point.
  if (!rec.bon.empty() && !is_file(rec.bon)) {
    warnings.push_back({Level::warn, "Скелет .bon не найден рядом (" + file_name(rec.bon) +
                                         ") — скин мапится прямыми индексами."});
    rec.bon.clear();
  }
  rec.warnings = std::move(warnings);
  return rec;
}

}  // namespace

bool same_file(const std::string& a, const std::string& b) {
  // Two empty paths do not match either, so a manifest that names no mesh cannot pass for the
  // opened file.
  if (a.empty() || b.empty()) return false;
  return normalised(a) == normalised(b);
}

std::string promote_to_ecm(const std::string& path, std::vector<Warning>& warnings) {
  bool exists = false;
  const std::string ecm = neighbour(path, ".ecm", &exists);
  if (!exists) return {};
  std::string target;
  try {
    auto [info, doc] = load_ecm(ecm);
    std::string smd = resolve_smd_from_ecm(info, ecm);
    if (smd.empty()) return {};
    // A manifest must be the very one the configuration names, while a mesh is compared one link
    // further on. Opening x.ski beside x.ecm works even through y.smd, as long as y.smd names
    // x.ski.
    target = lower_ext(path) == ".smd" ? smd : load_manifest(smd).ski_path;
  } catch (const std::exception& e) {
    warnings.push_back({Level::warn, "Соседний " + file_name(ecm) + " не разобран (" + repr_exception(e) +
                                         ") — открыт " + file_name(path) + " как есть, без эффектов."});
    return {};
  }
  if (!same_file(target, path)) {
    warnings.push_back({Level::warn, "Рядом лежит " + file_name(ecm) + ", но он ведёт к другой модели (" +
                                         (target.empty() ? std::string("?") : file_name(target)) +
                                         ") — связи не подхвачены."});
    return {};
  }
  return ecm;
}

EntryRecord resolve_entry(const std::string& path) { return resolve(path, true); }

}  // namespace tessaro
