// Contact sheets of a client's folder (see thumbnails.h).
#include "headless/thumbnails.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <system_error>
#include <thread>

#include "app/cli/png_io.h"
#include "app/cli/progress.h"
#include "app/core/screenshot_texts.h"
#include "formats/repr.h"
#include "headless/offscreen.h"
#include "headless/still.h"
#include "headless/tools.h"
#include "platform/console.h"
#include "platform/file_writer.h"
#include "platform/fs.h"
#include "platform/lookup.h"
#include "platform/process.h"
#include "scene/browser.h"

namespace tessaro {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// The text chunk that records what a picture shows and what it was made of.
constexpr const char* kThumbKey = "Tessaro-Thumbnail";

constexpr const char* kThumbUsage = "usage: tessaro --thumbnails ROOT OUTDIR [--size WxH] [--jobs N]\n";

// Returns 2 so that the argument checks can end with a plain return usage(). A bad command line
// thus differs from a run that failed, which returns 1.
int usage() {
  std::printf("%s", kThumbUsage);
  return 2;
}

// Works on the path text alone and does not touch the disk, so both paths must start from the same
// absolute base. With root /c/models, /c/models/npc/a.ecm gives npc/a.ecm.
std::string rel_of(const fs::path& p, const fs::path& root) {
  std::string rel = path_utf8(p.lexically_relative(root));
  std::replace(rel.begin(), rel.end(), '\\', '/');
  return rel;
}

// The result is also stored inside the picture and read back on later runs, so a new wording shows
// on a kept picture only after it is redrawn.
std::string counts_text(const StillInfo& i) {
  return std::to_string(i.meshes) + " meshes · " + std::to_string(i.vertices) + " vertices · " +
         std::to_string(i.triangles) + " triangles · " + std::to_string(i.bones) + " bones · " +
         std::to_string(i.actions) + " actions" + (i.action.empty() ? "" : " · [" + i.action + "]");
}

// One model's paths, worked out before any drawing starts. The workers share the list and only
// read it.
struct Job {
  std::string entry;    // full path
  std::string rel;      // relative to ROOT
  std::string picture;  // relative to OUTDIR
  std::string out;      // full path of the picture
};

// A picture from an earlier run that is still good: its record matches the
// entry and size, and it is newer than every file its load read.
bool still_current(const Job& job, int w, int h, ThumbRow& row) {
  std::error_code ec;
  const fs::path out = fs_path(job.out);
  if (!fs::is_regular_file(out, ec)) return false;
  try {
    // The record is parsed inside the try block, so a damaged picture, broken JSON or a missing
    // field ends in the catch below and means a redraw, not a failed run.
    const PngTexts texts = read_png_texts(read_file(job.out));
    const auto it =
        std::find_if(texts.begin(), texts.end(), [](const auto& kv) { return kv.first == kThumbKey; });
    if (it == texts.end()) return false;
    const Json j = Json::parse(it->second);
    // The entry is compared as a full path, so a client folder that was moved is drawn again; its
    // recorded file paths would point to the old place. Another --size also forces a redraw.
    if (j.at("entry").get<std::string>() != job.entry || j.at("width").get<int>() != w ||
        j.at("height").get<int>() != h)
      return false;
    const auto made = fs::last_write_time(out);
    for (const auto& f : j.at("files")) {
      const auto t = fs::last_write_time(fs_path(f.get<std::string>()), ec);
      // A file that has gone sets ec and makes the picture stale. Equal times count as stale too,
      // because a coarse file clock cannot tell which of the two was written last.
      if (ec || t >= made) return false;
    }
    // The row takes its name and counts from the record only after all checks have passed, so a
    // stale picture leaves both fields for the worker to fill.
    row.model_name = j.at("model").get<std::string>();
    row.counts = j.at("counts").get<std::string>();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

std::string html_escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // Each input byte is handled once, so the ampersands written here are not escaped again: a<b
  // becomes a&lt;b. UTF-8 bytes match no case and pass through unchanged.
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string percent_encode_path(const std::string& rel) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // The bytes are taken as unsigned so that c >> 4 stays within 0 to 15 for non-ASCII text. A
  // space (0x20) becomes %20, and the two bytes of a Cyrillic letter, such as D0 B0, become
  // %D0%B0.
  for (unsigned char c : rel) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (keep) {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string thumbnails_html(const std::string& root, const std::vector<ThumbRow>& rows) {
  size_t failed = 0;
  // An empty error is the only mark of success, here and in both loops below. The text depends on
  // nothing but the arguments, which lets the caller compare it with the sheet already on disk.
  for (const ThumbRow& r : rows) failed += r.error.empty() ? 0 : 1;
  std::string h;
  h += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  h += "<title>" + html_escape(root) + " — Quillmark View</title>\n";
  h += "<style>\n"
       "body{font-family:sans-serif;background:#1e1e21;color:#ddd;margin:16px}\n"
       "h1{font-size:18px;font-weight:normal}\n"
       ".grid{display:flex;flex-wrap:wrap;gap:12px}\n"
       ".card{background:#2a2a2e;padding:8px;border-radius:4px;width:min-content}\n"
       ".card img{display:block;background:#1f1f21}\n"
       ".name{font-weight:bold;margin-top:6px;word-break:break-all}\n"
       ".counts{font-size:12px;color:#aaa}\n"
       ".path{font-family:monospace;font-size:11px;color:#9bc;user-select:all;word-break:break-all}\n"
       "table{border-collapse:collapse;margin-top:12px}td,th{border:1px solid #555;padding:4px 8px;"
       "text-align:left;font-size:13px}\n"
       "</style>\n</head>\n<body>\n";
  h += "<h1>" + html_escape(root) + ": " + std::to_string(rows.size() - failed) + " models drawn, " +
       std::to_string(failed) + " failed</h1>\n<div class=\"grid\">\n";
  for (const ThumbRow& r : rows) {
    if (!r.error.empty()) continue;
    h += "<div class=\"card\"><a href=\"" + percent_encode_path(r.picture) + "\"><img src=\"" +
         percent_encode_path(r.picture) + "\" alt=\"" + html_escape(r.model_name) + "\"></a>";
    h += "<div class=\"name\">" + html_escape(r.model_name) + "</div>";
    h += "<div class=\"counts\">" + html_escape(r.counts) + "</div>";
    h += "<div class=\"path\" title=\"path to copy\">" + html_escape(r.entry) + "</div></div>\n";
  }
  h += "</div>\n";
  if (failed) {
    h += "<h1>Failed</h1>\n<table class=\"failures\">\n<tr><th>model</th><th>error</th></tr>\n";
    for (const ThumbRow& r : rows) {
      if (r.error.empty()) continue;
      h += "<tr class=\"failure\"><td class=\"path\">" + html_escape(r.entry) + "</td><td class=\"error\">" +
           html_escape(r.error) + "</td></tr>\n";
    }
    h += "</table>\n";
  }
  h += "</body>\n</html>\n";
  return h;
}

std::vector<std::string> find_model_entries(const std::string& root, const std::string& skip) {
  std::vector<std::pair<std::string, std::string>> found;  // (rel, entry)
  std::error_code ec;
  const fs::path root_p = fs_path(root);
  // Stores the relative path first so that the pairs sort by it. A folder without an entry file
  // adds nothing.
  auto visit = [&](const fs::path& dir) {
    if (const auto e = first_entry_in_dir(path_utf8(dir)))
      found.emplace_back(rel_of(fs_path(e->path), root_p), e->path);
  };
  // The iterator below yields only what lies inside root, so root itself has to be visited
  // separately.
  visit(root_p);
  // Symbolic links to folders are listed but not entered (the iterator's
  // default) and not visited.
  fs::recursive_directory_iterator it(root_p, fs::directory_options::skip_permission_denied, ec), end;
  // An error when opening or advancing the iterator ends the walk, and the entries found so far
  // are still returned.
  for (; !ec && it != end; it.increment(ec)) {
    const fs::directory_entry& d = *it;
    std::error_code e2;
    if (d.is_symlink(e2) || !d.is_directory(e2)) continue;
    // The paths are compared as text, so skip must be spelled as the iterator spells it: the
    // absolute root followed by the folder names.
    if (!skip.empty() && path_utf8(d.path()) == skip) {
      // Without this the walk would pass over the folder itself and still go into its subfolders.
      it.disable_recursion_pending();
      continue;
    }
    visit(d.path());
  }
  // Directory order varies between file systems. Sorting gives the same sheet for the same folder,
  // and a fixed order in which the models are handed out.
  std::sort(found.begin(), found.end());
  std::vector<std::string> out;
  for (auto& f : found) out.push_back(f.second);
  return out;
}

int headless_thumbnails(const std::vector<std::string>& args) {
  int w = 256, h = 256;
  int jobs = default_jobs();
  std::vector<std::string> paths;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--size" || a == "--jobs") {
      if (i + 1 >= args.size()) return usage();
      const std::string& v = args[++i];
      if (a == "--size") {
        const auto s = parse_size(v);
        if (!s) return usage();
        w = s->first;
        h = s->second;
      } else if ((jobs = parse_jobs(v)) == 0) {
        return usage();
      }
    } else if (!a.empty() && a[0] == '-') {
      return usage();
    } else {
      paths.push_back(a);
    }
  }
  if (paths.size() != 2) return usage();
  // Absolute paths are needed because the entry is written into each picture and compared on the
  // next run, which may start from another working directory.
  const std::string root = absolute_path(paths[0]);
  const std::string out_dir = absolute_path(paths[1]);
  if (!is_dir(root)) {
    std::printf("TESSARO: нет папки '%s'\n", paths[0].c_str());
    return 1;
  }
  std::error_code ec;
  fs::create_directories(fs_path(out_dir), ec);
  // The result of create_directories is ignored on purpose: what counts is that the folder exists
  // now, whether it was just made or was there before.
  if (!is_dir(out_dir)) {
    std::printf("TESSARO: не создана папка '%s'\n", paths[1].c_str());
    return 1;
  }

  const std::vector<std::string> entries = find_model_entries(root, out_dir);
  std::vector<Job> todo;
  const fs::path root_p = fs_path(root);
  for (const std::string& e : entries) {
    Job j;
    j.entry = e;
    j.rel = rel_of(fs_path(e), root_p);
    // Only the extension changes, so npc/a/a.ecm gives npc/a/a.png and the output folder mirrors
    // the client's tree.
    j.picture = rel_of(fs_path(e).replace_extension(".png"), root_p);
    j.out = path_utf8(fs_path(out_dir) / fs_path(j.picture));
    todo.push_back(std::move(j));
  }

  std::vector<ThumbRow> rows(todo.size());
  std::vector<size_t> pending;
  for (size_t i = 0; i < todo.size(); ++i) {
    rows[i].rel_entry = todo[i].rel;
    rows[i].entry = todo[i].entry;
    rows[i].picture = todo[i].picture;
    remove_stale_temporaries(todo[i].out);
    if (!still_current(todo[i], w, h, rows[i])) pending.push_back(i);
  }

  // No more contexts than pictures to draw: 8 jobs with 3 pending pictures make 3.
  const int n_ctx = int(std::min<size_t>(size_t(jobs), std::max<size_t>(pending.size(), 1)));
  std::vector<std::unique_ptr<OffscreenContext>> contexts;
  std::string ctx_error;
  if (!pending.empty()) {
    for (int c = 0; c < n_ctx; ++c) {
      auto ctx = make_offscreen_context(ctx_error);
      // Failing partway is not an error. The contexts made so far do the work, and the run stops
      // only when there is none.
      if (!ctx) break;
      contexts.push_back(std::move(ctx));
    }
    if (contexts.empty()) {
      std::printf("TESSARO: нет контекста OpenGL без окна: %s\n", ctx_error.c_str());
      return 1;
    }
  }

  std::printf("TESSARO: моделей %zu, рисовать %zu, готово %zu\n", todo.size(), pending.size(),
              todo.size() - pending.size());
  std::fflush(stdout);
  Progress progress(pending.size(), stdout, is_terminal(stdout));
  // The workers' shared position in pending. fetch_add hands out each index once, so a slow model
  // holds up only its own thread.
  std::atomic<size_t> next{0};
  StillOptions opts;
  opts.width = w;
  opts.height = h;
  const auto texts_base = screenshot_texts();
  auto work = [&](OffscreenContext* ctx) {
    if (!ctx->make_current()) return;
    std::unique_ptr<StillRenderer> renderer;
    std::string renderer_error;
    try {
      renderer = std::make_unique<StillRenderer>();
    } catch (const std::exception& e) {
      renderer_error = repr_exception(e);
    }
    for (size_t k; (k = next.fetch_add(1)) < pending.size();) {
      const size_t i = pending[k];
      const Job& job = todo[i];
      ThumbRow& row = rows[i];
      // If the renderer could not be built, each job this worker takes is recorded with that error
      // instead of being left without a result.
      std::string err = renderer_error;
      if (err.empty()) {
        try {
          Still s = renderer->render(job.entry, opts);
          row.model_name = s.info.model_name;
          row.counts = counts_text(s.info);
          Json meta;
          meta["entry"] = job.entry;
          meta["width"] = w;
          meta["height"] = h;
          meta["model"] = row.model_name;
          meta["counts"] = row.counts;
          meta["files"] = s.info.files_read;
          PngTexts texts = texts_base;
          texts.emplace_back(kThumbKey, meta.dump());
          std::string bytes;
          // The PNG is encoded in memory first, so an encoding error leaves the file on disk
          // untouched.
          err = encode_png_rgba(bytes, s.image.width, s.image.height, s.image.rgba.data(), texts,
                                kPngLevelFast);
          if (err.empty()) {
            fs::create_directories(fs_path(job.out).parent_path(), ec);
            err = replace_file(job.out, bytes);
          }
        } catch (const std::exception& e) {
          err = repr_exception(e);
        }
      }
      row.error = err;
      if (!err.empty()) row.picture.clear();
      progress.item_done(err.empty() ? "TESSARO: " + job.rel + " -> " + job.out
                                     : "TESSARO: не загружено '" + job.entry + "': " + err,
                         !err.empty());
    }
    // The renderer owns GL objects, so it has to go while its context is still current on this
    // thread.
    renderer.reset();
    ctx->release_current();
  };
  std::vector<std::thread> threads;
  // The calling thread works with context 0 and the others get a thread each: 3 contexts start 2
  // threads, and a single one starts none.
  for (size_t c = 1; c < contexts.size(); ++c) threads.emplace_back(work, contexts[c].get());
  if (!contexts.empty()) work(contexts[0].get());
  // The rows may be read only after all workers have ended; the sheet and the totals below depend
  // on that.
  for (std::thread& t : threads) t.join();
  progress.finish();

  const std::string index = path_utf8(fs_path(out_dir) / "index.html");
  const std::string html = thumbnails_html(root, rows);
  // An unchanged sheet is left alone, so a run with nothing new writes nothing.
  bool same = false;
  try {
    // If the old sheet cannot be read, same stays false and a new one is written.
    same = read_file(index) == html;
  } catch (const std::exception&) {
  }
  if (!same) {
    if (const std::string err = replace_file(index, html); !err.empty()) {
      std::printf("TESSARO: не записано '%s': %s\n", index.c_str(), err.c_str());
      return 1;
    }
  }
  size_t failed = 0;
  for (const ThumbRow& r : rows) failed += r.error.empty() ? 0 : 1;
  std::printf("TESSARO: миниатюр %zu, ошибок %zu -> %s\n", rows.size() - failed, failed, index.c_str());
  return failed ? 1 : 0;
}

}  // namespace tessaro
