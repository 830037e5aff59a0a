// Replacing a small file so that a failed or interrupted write never loses
// the previous content.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace tessaro {

// Writes `bytes` to `path`: a temporary file beside it is written, flushed
// to disk and then renamed over the old file, so the old file stays whole
// until the new one is complete. A symbolic link is followed and its target
// replaced; an existing file keeps its permission bits.
//
// A target without write permission (no write bit at all on POSIX, the
// read-only attribute on Windows) is refused even when the process could
// override that (root), because the user marked it so on purpose.
//
// Returns "" on success, otherwise one line: the error's kind, the
// platform's message and the path, e.g.
//   PermissionError: [Errno 13] Permission denied: '/home/u/x.json'
std::string replace_file(const std::string& path, std::string_view bytes);

// The one-line description of a platform error about `path`, in the form
// replace_file returns.
std::string os_error_text(const std::error_code& ec, const std::string& path);

}  // namespace tessaro
