// The typed failure of file access.
#pragma once

#include <stdexcept>
#include <string>

namespace tessaro {

// A file that could not be opened, read or written; the text is the
// platform's wording.
class IoError : public std::runtime_error {
 public:
  explicit IoError(const std::string& text) : std::runtime_error(text), text_(text) {}
  // The whole text; what() ends at a NUL byte the text may hold.
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace tessaro
