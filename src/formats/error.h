// Typed failures of the engine-format readers.
#pragma once

#include <stdexcept>
#include <string>

#include "platform/io_error.h"

namespace tessaro {

// A file whose bytes do not follow its format. The text is meant for the user
// (it ends up in the diagnostics list and on standard output).
class FormatError : public std::runtime_error {
 public:
  explicit FormatError(const std::string& text) : std::runtime_error(text), text_(text) {}
  // The whole text; what() ends at a NUL byte the text may hold (a name
  // read from a file).
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace tessaro
