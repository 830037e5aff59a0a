/*
 * Turns the effect bindings of a model configuration into records that hold a parsed effect
 * document, placement values and decoded sprites. load_effects settles one root folder first, then
 * hands the bindings one by one to resolve_block, which finds the effect file, parses or reuses
 * it, and collects the sprites of its renderable elements. A LoadState lives for one call and
 * carries the root, the directory cache and the maps of documents and images, so bindings that
 * name the same file share its objects. A binding without a readable document is dropped, while
 * one that only lacks sprites is kept with warnings.
 */
#include "scene/gfx_loader.h"

#include <cmath>
#include <exception>
#include <filesystem>
#include <optional>
#include <system_error>

#include "formats/doc_text.h"
#include "formats/repr.h"
#include "platform/format.h"
#include "platform/fs.h"

namespace tessaro {

namespace {

namespace stdfs = std::filesystem;

// The patterns are printf style, so callers pass c_str() for %s and cast sizes to int for %d.
template <class... Args>
std::string fmt(const char* f, Args... args) {
  return format(f, args...);
}

void report(std::vector<Warning>* diag, Level level, std::string text) {
  if (diag) diag->push_back(Warning{level, std::move(text)});
}

std::string trimmed(const std::string& s) { return std::string(trim_utf8(s)); }

// The components of a relative client name: backslashes and slashes
// separate, white space around the name and empty components are dropped.
std::vector<std::string> rel_components(const std::string& name) {
  std::string s = trimmed(name);
  std::vector<std::string> out;
  std::string cur;
  // Splitting byte by byte is sound for UTF-8, where the bytes of a multibyte character never
  // equal a slash or backslash. For example, "a\\b/c.gfx" gives a, b and c.gfx; the empty piece
  // between the two backslashes is skipped.
  for (char c : s) {
    if (c == '\\' || c == '/') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// A folder `name` inside `dir` by the platform's case rule, as found on disk.
std::optional<std::string> find_dir_in(const std::string& dir, const std::string& name, DirCache* cache) {
  std::string exact = join_path(dir, name);
  if (is_dir(exact)) return exact;
  // The exact test above already settles a case-insensitive system, and the dot names have no
  // other spelling to search for.
  if (fs_case_insensitive() || name == "." || name == "..") return std::nullopt;
  std::string want = fold_case(name);
  // Stands in when the caller gives no cache; it must outlive the loop, which walks the list
  // obtained from it.
  DirCache local;
  for (const std::string& n : (cache ? cache : &local)->list(dir))
    if (fold_case(n) == want && is_dir(join_path(dir, n))) return join_path(dir, n);
  return std::nullopt;
}

// root joined with the components, each looked up by the case rule; the
// last one must be a file.
std::string lookup_below(const std::string& root, const std::vector<std::string>& comps, DirCache* cache) {
  if (comps.empty()) return {};
  std::string cur = root;
  // Only the components before the last are treated as folders; one that is missing ends the
  // lookup with "".
  for (size_t i = 0; i + 1 < comps.size(); ++i) {
    std::optional<std::string> next = find_dir_in(cur, comps[i], cache);
    if (!next) return {};
    cur = *next;
  }
  std::optional<std::string> file = find_in_dir(cur, comps.back(), cache);
  return file ? *file : std::string();
}

}  // namespace

// ---- lookups ---------------------------------------------------------------

std::string find_gfx_root(const std::string& path) {
  std::error_code ec;
  stdfs::path abs = stdfs::absolute(fs_path(path), ec);
  // If the absolute form cannot be made, the search goes on with the path as given.
  if (ec) abs = fs_path(path);
  // The last component "gfx" in any letter case.
  std::vector<stdfs::path> parts(abs.begin(), abs.end());
  // Runs from the end so that the innermost match wins: /a/gfx/b/GFX/m.ecm gives /a/gfx/b/GFX. The
  // decrement inside the condition lets the unsigned index stop at 0 without wrapping.
  for (size_t i = parts.size(); i-- > 0;) {
    if (fold_case(path_utf8(parts[i])) != "gfx") continue;
    stdfs::path out;
    for (size_t k = 0; k <= i; ++k) out /= parts[k];
    return path_utf8(out);
  }
  // Else climb from the folder, looking for a "gfx" inside each level.
  stdfs::path level = is_file(path_utf8(abs)) ? abs.parent_path() : abs;
  DirCache cache;
  for (;;) {
    if (std::optional<std::string> g = find_dir_in(path_utf8(level), "gfx", &cache)) return *g;
    stdfs::path parent = level.parent_path();
    // The parent of a file system root is the root itself, and a relative path runs out to an
    // empty one; without both tests the climb would not end.
    if (parent == level || parent.empty()) return {};
    level = parent;
  }
}

std::string resolve_gfx_path(const std::string& fx_file, const std::string& gfx_root, DirCache* cache) {
  if (fx_file.empty() || gfx_root.empty()) return {};
  return lookup_below(gfx_root, rel_components(fx_file), cache);
}

std::string resolve_sprite_path(const std::string& tex_file, const std::string& gfx_root, DirCache* cache) {
  if (tex_file.empty() || gfx_root.empty()) return {};
  std::vector<std::string> comps = rel_components(tex_file);
  if (comps.empty()) return {};
  // The copy keeps comps unprefixed for the second attempt. "fire\spark.dds" is tried as
  // textures/fire/spark.dds, then as fire/spark.dds, so a file under textures hides one of the
  // same name directly below the root.
  std::vector<std::string> under = comps;
  under.insert(under.begin(), "textures");
  std::string found = lookup_below(gfx_root, under, cache);
  if (!found.empty()) return found;
  return lookup_below(gfx_root, comps, cache);
}

double effect_float(const std::string& text, double def) {
  std::optional<double> v = parse_decimal(trim_utf8(text));
  return v && std::isfinite(*v) ? *v : def;
}

std::array<double, 3> effect_offset(const std::string& text) {
  std::array<double, 3> out{};
  std::string_view s = trim_utf8(text);
  if (s.empty()) return out;
  size_t start = 0;
  // Each pass takes the text up to the next comma. "1, x,3,4" gives {1, 0, 3}: the unreadable
  // piece becomes 0 and the fourth is never looked at.
  for (size_t k = 0; k < 3; ++k) {
    size_t comma = s.find(',', start);
    std::string_view piece =
        s.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    std::optional<double> v = parse_decimal(trim_utf8(piece));
    out[k] = v && std::isfinite(*v) ? *v : 0.0;
    // With no comma left, the remaining components keep the zeros they were initialised with, so
    // "5" gives {5, 0, 0}.
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

// ---- loading ---------------------------------------------------------------

namespace {

struct LoadState {
  std::string root;
  // Not owned, may be null, and has no initialiser, so it must be set before the first report.
  std::vector<Warning>* diag;
  DirCache cache;
  // Effect documents and sprite images by path; null marks a file that could
  // not be read.
  std::map<std::string, std::shared_ptr<const GfxDoc>> docs;
  std::map<std::string, std::shared_ptr<const Image>> images;
};

// Resolves one binding, with `tag` naming it in messages. It fills the fields common to both kinds
// of binding; the event fields keep their defaults, which load_effects replaces for event effects.
std::optional<ResolvedEffect> resolve_block(LoadState& st, const GfxBlock& b, const std::string& tag) {
  std::string fx = trimmed(b.fx_file);
  if (fx.empty()) {
    report(st.diag, Level::warn, fmt("%s: пустой FxFilePath — эффект пропущен.", tag.c_str()));
    return std::nullopt;
  }
  std::string path = resolve_gfx_path(fx, st.root, &st.cache);
  if (path.empty()) {
    report(st.diag, Level::error, fmt("%s: .gfx не найден в источнике: %s", tag.c_str(), fx.c_str()));
    return std::nullopt;
  }
  auto it = st.docs.find(path);
  if (it == st.docs.end()) {
    std::shared_ptr<const GfxDoc> doc;
    try {
      doc = std::make_shared<const GfxDoc>(load_gfx(path));
    } catch (const std::exception& e) {
      report(st.diag, Level::error,
             fmt("%s: .gfx не разобран: %s (%s)", tag.c_str(), fx.c_str(), repr_exception(e).c_str()));
    }
    // Stored even when parsing threw: the null entry stops later bindings from reading the file
    // again. They are then dropped just below without a second message.
    it = st.docs.emplace(path, doc).first;
  }
  if (!it->second) return std::nullopt;

  ResolvedEffect r;
  r.hook = b.hook;
  r.gfx_path = path;
  r.doc = it->second;
  r.scale = effect_float(b.scale, 1.0);
  r.offset = effect_offset(b.hook_offset);
  r.yaw = effect_float(b.hook_yaw, 0.0);
  r.pitch = effect_float(b.hook_pitch, 0.0);
  r.rot = effect_float(b.hook_rot, 0.0);
  for (const GfxElement* el : r.doc->renderable()) {
    const std::string& tex = el->tex_file;
    // The map key is the name as the element spells it, so elements with the same spelling need
    // one lookup. Only successes are entered, so a name that failed is looked up again for the
    // next element that uses it.
    if (tex.empty() || r.sprites.count(tex)) continue;
    std::string sprite = resolve_sprite_path(tex, st.root, &st.cache);
    if (sprite.empty()) {
      // The effect's own list gets the text without the tag, the diagnostics list gets it with the
      // tag.
      r.warnings.push_back(fmt("спрайт не найден: %s", tex.c_str()));
      report(st.diag, Level::warn, fmt("%s: спрайт не найден: %s", tag.c_str(), tex.c_str()));
      continue;
    }
    // Images are keyed by the path found, not by the element's name, and shared across effects. A
    // decoding failure is stored as null, so the warning goes only to the effect that met it
    // first.
    auto im = st.images.find(sprite);
    if (im == st.images.end()) {
      std::shared_ptr<const Image> img;
      try {
        img = std::make_shared<const Image>(load_texture_file(sprite));
      } catch (const std::exception& e) {
        std::string what = repr_exception(e);
        r.warnings.push_back(fmt("спрайт не декодирован: %s (%s)", tex.c_str(), what.c_str()));
        report(st.diag, Level::warn,
               fmt("%s: спрайт не декодирован: %s (%s)", tag.c_str(), tex.c_str(), what.c_str()));
      }
      im = st.images.emplace(sprite, img).first;
    }
    // Null images stay out of the map, so a sprite that is present always has an image behind it.
    if (im->second) r.sprites[tex] = im->second;
  }
  return r;
}

}  // namespace

std::vector<ResolvedEffect> load_effects(const EcmInfo* ecm_info, const std::string& ecm_path,
                                         std::vector<Warning>* diag, const std::string& gfx_root_fallback) {
  std::vector<ResolvedEffect> out;
  if (!ecm_info) return out;
  LoadState st;
  st.diag = diag;
  st.root = find_gfx_root(ecm_path);
  // The fallback is taken only if it exists as a folder; otherwise the root stays empty and the
  // error below is reported.
  if (st.root.empty() && !gfx_root_fallback.empty() && is_dir(gfx_root_fallback)) {
    st.root = gfx_root_fallback;
    report(diag, Level::info,
           fmt("GFX: рядом с моделью каталога gfx/ нет — взят путь из настроек: %s", st.root.c_str()));
  }
  if (st.root.empty()) {
    std::string name = ecm_path.empty() ? "<?>" : last_component(ecm_path);
    // Counts both lists, since without a root neither can be resolved.
    size_t total = ecm_info->gfx.size() + ecm_info->act_gfx.size();
    report(diag, Level::error,
           fmt("GFX: не найден каталог gfx/ ни рядом с %s, ни в настройках — все %d эффектов пропущены. "
               "Укажите путь: кнопка «Настройки».",
               name.c_str(), int(total)));
    return out;
  }
  for (size_t i = 0; i < ecm_info->gfx.size(); ++i) {
    const GfxBlock& b = ecm_info->gfx[i];
    std::string hook = trimmed(b.hook);
    // The temporary holding " @" and the hook lives until the end of the full expression, so its
    // c_str() is still valid while fmt runs.
    std::string tag = fmt("GFX[%d]%s", int(i), hook.empty() ? "" : (" @" + hook).c_str());
    if (std::optional<ResolvedEffect> r = resolve_block(st, b, tag)) out.push_back(std::move(*r));
  }
  for (size_t i = 0; i < ecm_info->act_gfx.size(); ++i) {
    const ActGfx& a = ecm_info->act_gfx[i];
    std::string tag = fmt("ActGFX[%d] [%s]", int(i), a.act.c_str());
    std::optional<ResolvedEffect> r = resolve_block(st, a.block, tag);
    if (!r) continue;
    // An unnamed event action becomes "?", because an empty `act` marks an always-on effect.
    r->act = a.act.empty() ? "?" : a.act;
    r->base_acts = a.base_acts;
    r->start_ms = a.start_ms;
    r->span_ms = a.span_ms;
    r->once = a.once;
    out.push_back(std::move(*r));
  }
  return out;
}

size_t count_effects(const std::vector<ResolvedEffect>& effects) { return effects.size(); }

}  // namespace tessaro
