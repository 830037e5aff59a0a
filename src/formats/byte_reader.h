// ByteReader: a bounds-checked little-endian cursor over a byte span.
//
// Every read that would run past the end throws FormatError with a text that
// names the reader's tag, what was being read and the offset. Callers compare
// counts with remaining() before sizing anything from them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "formats/error.h"

namespace tessaro {

class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size, std::string tag)
      : data_(data), size_(size), tag_(std::move(tag)) {}
  explicit ByteReader(std::string_view bytes, std::string tag = "")
      : ByteReader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), std::move(tag)) {}

  size_t pos() const { return pos_; }
  size_t size() const { return size_; }
  size_t remaining() const { return size_ - pos_; }
  bool at_end() const { return pos_ >= size_; }
  const uint8_t* data() const { return data_; }
  const uint8_t* cursor() const { return data_ + pos_; }
  const std::string& tag() const { return tag_; }

  // Throws unless n more bytes are available; `what` names the field for the message.
  void need(size_t n, const char* what) const {
    if (n > remaining()) fail_short(n, what);
  }
  // True when `count` items of `item_size` bytes fit in what remains.
  bool fits(uint64_t count, uint64_t item_size) const {
    return item_size == 0 || count <= remaining() / item_size;
  }

  void seek(size_t p) { pos_ = p > size_ ? size_ : p; }
  void skip(size_t n, const char* what = "data") {
    need(n, what);
    pos_ += n;
  }
  uint8_t u8(const char* what = "uint8") {
    need(1, what);
    return data_[pos_++];
  }
  uint16_t u16(const char* what = "uint16") {
    need(2, what);
    uint16_t v = uint16_t(data_[pos_] | (data_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
  }
  uint32_t u32(const char* what = "uint32") {
    need(4, what);
    uint32_t v = load_u32(data_ + pos_);
    pos_ += 4;
    return v;
  }
  int32_t i32(const char* what = "int32") { return int32_t(u32(what)); }
  float f32(const char* what = "float32") {
    uint32_t bits = u32(what);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }
  std::string_view bytes(size_t n, const char* what = "bytes") {
    need(n, what);
    std::string_view v(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return v;
  }

  static uint32_t load_u32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
  }
  static float load_f32(const uint8_t* p) {
    uint32_t bits = load_u32(p);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }

  [[noreturn]] void fail(const std::string& text) const { throw FormatError(text); }

 private:
  [[noreturn]] void fail_short(size_t n, const char* what) const {
    std::string msg = tag_.empty() ? std::string() : tag_ + ": ";
    msg += "unexpected end of file reading " + std::string(what) + " at offset " + std::to_string(pos_) +
           " (" + std::to_string(n) + " bytes needed, " + std::to_string(remaining()) + " left)";
    throw FormatError(msg);
  }

  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  std::string tag_;
};

}  // namespace tessaro
