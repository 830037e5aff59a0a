// Numbers and trimming shared by the engine's text documents (.ecm, .gfx).
//
// The engine's tools write numbers as plain decimal text; hand-made files add
// blanks, signs, exponents and the occasional "inf". The grammar accepted
// here is the usual one of a scripting language's float()/int(): surrounding
// white space, an optional sign, digits with single underscores between them,
// an optional fraction and exponent, and "inf"/"infinity"/"nan" in any case.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro {

// A decimal floating-point number. Values too large for a double give an
// infinity of their sign, values too small give zero. Nullopt when the text
// (UTF-8) is not a number.
std::optional<double> parse_decimal(std::string_view utf8);

// A whole number in base 10 or 16 (base 16 allows a "0x" prefix after the
// sign). Values outside the 64-bit range saturate to its ends. Nullopt when
// the text is not such a number.
std::optional<int64_t> parse_integer(std::string_view utf8, int base = 10);

// A finite double truncated toward zero, saturating at the 64-bit range.
int64_t saturate_to_i64(double v);

// UTF-8 text without the white space (ASCII and Unicode spaces) at both ends.
std::string_view trim_utf8(std::string_view utf8);

// The pieces of UTF-8 text between runs of white space (none for blank text).
std::vector<std::string_view> split_space(std::string_view utf8);

// GBK bytes without the characters at both ends that decode to white space.
// Bytes that are not valid GBK are never white space.
std::string_view trim_gbk(std::string_view gbk);

// ---- lines -------------------------------------------------------------------
// Key and value of a "key: value" line: cut at the first colon, both
// trimmed of white space in the document's encoding. Colons, CR and LF never
// occur inside a GBK character, so a GBK line is cut on its raw bytes.
enum class TextEncoding { gbk, utf8 };
struct LineKV {
  std::string_view key;    // empty without a colon
  std::string_view value;  // empty without a colon
  bool has_colon = false;
};
LineKV split_line(std::string_view line, TextEncoding encoding);

// A document's lines held compactly: their bytes back to back in one block
// and where each ends, so a line costs its bytes and four more (a blank line
// is not a string object of its own). Read like a vector of string_view.
class TextLines {
 public:
  class const_iterator {
   public:
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using reference = std::string_view;
    using pointer = void;
    using iterator_category = std::random_access_iterator_tag;
    const_iterator() = default;
    const_iterator(const TextLines* lines, size_t i) : lines_(lines), i_(i) {}
    std::string_view operator*() const { return (*lines_)[i_]; }
    std::string_view operator[](difference_type n) const {
      return (*lines_)[size_t(difference_type(i_) + n)];
    }
    const_iterator& operator++() {
      ++i_;
      return *this;
    }
    const_iterator operator++(int) { return {lines_, i_++}; }
    const_iterator& operator--() {
      --i_;
      return *this;
    }
    const_iterator& operator+=(difference_type n) {
      i_ = size_t(difference_type(i_) + n);
      return *this;
    }
    const_iterator operator+(difference_type n) const { return {lines_, size_t(difference_type(i_) + n)}; }
    difference_type operator-(const const_iterator& o) const {
      return difference_type(i_) - difference_type(o.i_);
    }
    bool operator==(const const_iterator& o) const { return i_ == o.i_; }
    auto operator<=>(const const_iterator& o) const { return i_ <=> o.i_; }

   private:
    const TextLines* lines_ = nullptr;
    size_t i_ = 0;
  };
  using iterator = const_iterator;
  using value_type = std::string_view;
  using size_type = size_t;

  TextLines() = default;
  TextLines(std::initializer_list<std::string_view> lines);

  void push_back(std::string_view line);
  // Room for `lines` lines of `bytes` bytes in all, so a known document is
  // built without spare capacity.
  void reserve(size_t lines, size_t bytes);
  size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  std::string_view operator[](size_t i) const {
    const size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(text_).substr(begin, ends_[i] - begin);
  }
  std::string_view front() const { return (*this)[0]; }
  std::string_view back() const { return (*this)[size() - 1]; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }
  std::vector<std::string> to_strings() const;

 private:
  std::string text_;
  std::vector<uint32_t> ends_;  // documents are far below 4 GiB (push_back checks)
};

}  // namespace tessaro
