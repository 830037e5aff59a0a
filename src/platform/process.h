// What a process gets from the system for the single-instance lock: its own
// id, random bytes from the system's random source, and a small file only
// its owner can read (process_posix.cpp, process_win.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessaro {

// This process's id.
uint64_t process_id();

// Whether a process with this id runs now (ours included). An id the
// system will not say anything about counts as running.
bool process_alive(uint64_t pid);

// Removes the temporaries "<target>.<pid>.tmp" that a replace of `target`
// left behind when its process ended before renaming them (a crash, a
// power cut): only files of exactly that form whose process no longer runs.
// Returns how many were removed.
int remove_stale_temporaries(const std::string& target);

// `n` bytes from the system's random source (getrandom or /dev/urandom;
// BCryptGenRandom on Windows); nullopt when the source fails.
std::optional<std::string> system_random(size_t n);

// Writes `bytes` to `path` readable and writable by the owner only: a new
// file of mode 0600 beside it, renamed over the old file, so a reader sees
// the old content or the new one and never a part. On Windows the file takes
// the permissions of its folder (the user's own application-data folder).
// Returns "" on success, otherwise the error as
//   PermissionError(13, 'Permission denied')
std::string write_private_file(const std::string& path, std::string_view bytes);

}  // namespace tessaro
