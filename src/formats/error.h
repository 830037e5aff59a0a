// Typed failures of the engine-format readers.
#pragma once

#include <stdexcept>
#include <string>

namespace tessaro {

// A file whose bytes do not follow its format. The text is meant for the user
// (it ends up in the diagnostics list and on standard output).
class FormatError : public std::runtime_error {
 public:
  explicit FormatError(const std::string& text) : std::runtime_error(text) {}
};

// A file that could not be opened or read; the text is the platform's wording.
class IoError : public std::runtime_error {
 public:
  explicit IoError(const std::string& text) : std::runtime_error(text) {}
};

}  // namespace tessaro
