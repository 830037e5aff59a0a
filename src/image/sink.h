// Where an encoder's bytes go: a file being written, or memory.
#pragma once

#include <cstddef>
#include <string>

namespace tessaro {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Appends `size` bytes; false when they could not be stored (the sink
  // keeps the reason).
  virtual bool write(const void* data, size_t size) = 0;
};

// Collects the bytes in a string.
class StringSink : public ByteSink {
 public:
  bool write(const void* data, size_t size) override {
    bytes.append(static_cast<const char*>(data), size);
    return true;
  }
  std::string bytes;
};

}  // namespace tessaro
