// What the platform halves of process.h share.
#include <filesystem>
#include <system_error>

#include "platform/fs.h"
#include "platform/process.h"

namespace tessaro {

int remove_stale_temporaries(const std::string& target) {
  const std::filesystem::path t = fs_path(target);
  const std::string name = path_utf8(t.filename());
  std::filesystem::path folder = t.parent_path();
  if (folder.empty()) folder = ".";
  std::error_code ec;
  int removed = 0;
  for (std::filesystem::directory_iterator d(folder, ec), end; !ec && d != end; d.increment(ec)) {
    const std::string n = path_utf8(d->path().filename());
    // "<name>.<digits>.tmp"
    if (n.size() <= name.size() + 5 || n.compare(0, name.size(), name) != 0 || n[name.size()] != '.' ||
        !n.ends_with(".tmp"))
      continue;
    // The 5 is the dot after the name plus ".tmp": "a.json.42.tmp" has 13 characters and "a.json"
    // 6, which leaves 2 for "42".
    const std::string digits = n.substr(name.size() + 1, n.size() - name.size() - 5);
    // Ten digits hold any 32-bit id and keep std::stoull from throwing on overflow.
    if (digits.empty() || digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string::npos)
      continue;
    const uint64_t pid = std::stoull(digits);
    if (pid == process_id() || process_alive(pid)) continue;
    std::error_code kind;
    // is_regular_file() follows a link to its target, so a symbolic link needs its own test to be
    // left alone.
    if (!d->is_regular_file(kind) || d->is_symlink(kind)) continue;
    if (std::filesystem::remove(d->path(), kind)) ++removed;
  }
  return removed;
}

}  // namespace tessaro
