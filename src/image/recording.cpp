#include "image/recording.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "formats/repr.h"
#include "platform/desktop_dirs.h"
#include "platform/file_writer.h"
#include "platform/fs.h"

namespace tessaro {

namespace {

// The frame's ideal time stamp on the 10 ms grid, in milliseconds.
long long stamp(int i, double fps) {
  // nearbyint rounds exact halves to the even neighbour in the default
  // rounding mode; i * 100 / fps is the stamp in tens of milliseconds.
  return (long long)std::nearbyint(double(i) * 100.0 / fps) * 10;
}

bool name_exists(const std::string& path) {
  std::error_code ec;
  auto st = std::filesystem::symlink_status(fs_path(path), ec);
  // An error other than "not found" (a folder we cannot look into) counts
  // as taken: the name is not known to be free.
  if (ec) return ec != std::errc::no_such_file_or_directory;
  return st.type() != std::filesystem::file_type::not_found;
}

}  // namespace

int frame_delay(int i, double fps) { return int(std::max(20LL, stamp(i, fps) - stamp(i - 1, fps))); }

std::vector<int> durations(int n, double fps) {
  std::vector<int> out;
  out.reserve(size_t(std::max(n, 0)));
  for (int i = 1; i <= n; ++i) out.push_back(frame_delay(i, fps));
  return out;
}

std::string safe_name(std::string_view name) {
  std::string s = name.empty() ? std::string("model") : std::string(name);
  for (char& ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    // UTF-8 continuation and lead bytes are all >= 0x80, so a byte test
    // finds exactly the characters below U+0020.
    if (c < 0x20 || std::string_view("<>:\"/\\|?*").find(ch) != std::string_view::npos) ch = '_';
  }
  size_t b = s.find_first_not_of(" .");
  if (b == std::string::npos) return "model";
  size_t e = s.find_last_not_of(" .");
  return s.substr(b, e - b + 1);
}

std::string unique_path(const std::string& directory, const std::string& stem, const std::string& ext) {
  auto join = [&](const std::string& file) { return path_utf8(fs_path(directory) / fs_path(file)); };
  std::string p = join(stem + "." + ext);
  for (int n = 2; name_exists(p); ++n) p = join(stem + "_" + std::to_string(n) + "." + ext);
  return p;
}

std::string recording_name(bool model_open, const std::string& entry_name, const std::string& source_path,
                           const std::string& ski_path, const std::string& action) {
  std::string name;
  if (!entry_name.empty()) {
    name = entry_name;
  } else if (model_open) {
    const std::string& file = source_path.empty() ? ski_path : source_path;
    name = path_utf8(fs_path(file).stem());
  }
  if (name.empty()) name = "model";
  if (!action.empty()) name += "_" + action;
  return name;
}

std::string record_started_line(const std::string& mode, int frames, double fps) {
  char num[64];
  std::snprintf(num, sizeof num, "%.2f", fps);
  return "TESSARO_SELFTEST: запись начата — формат=" + mode + " кадров=" + std::to_string(frames) +
         " fps=" + num;
}

std::string prepare_output_dir(const std::vector<std::string>& candidates, std::string* error) {
  std::string first_error;
  for (const std::string& dir : candidates) {
    if (dir.empty()) continue;
    std::error_code ec;
    std::filesystem::create_directories(fs_path(dir), ec);
    std::string err;
    if (ec)
      err = os_error_text(ec, dir);
    else if (!folder_accepts_files(dir))
      err = os_error_text(std::make_error_code(std::errc::permission_denied), dir);
    if (err.empty()) return dir;
    if (first_error.empty()) first_error = err;
  }
  if (error) *error = first_error.empty() ? std::string("no folder to write into") : first_error;
  return {};
}

std::string pick_output_dir(const std::vector<std::string>& candidates) {
  for (const std::string& dir : candidates) {
    if (dir.empty()) continue;
    std::filesystem::path p = fs_path(dir);
    std::error_code ec;
    // The nearest folder that exists decides.
    while (!std::filesystem::exists(std::filesystem::symlink_status(p, ec)) && p.has_parent_path() &&
           p.parent_path() != p)
      p = p.parent_path();
    if (folder_accepts_files(path_utf8(p))) return dir;
  }
  return candidates.empty() ? std::string() : candidates.front();
}

std::string record_report_line(const std::string& path, int frames, const std::string& error) {
  return "TESSARO_SELFTEST: запись готова — файл=" + path + " кадров=" + std::to_string(frames) +
         " ошибка=" + repr_text(error);
}

}  // namespace tessaro
