/*
 * Turns RGBA pixels and text pairs into a PNG through libpng, and reads the text chunks back. Both
 * writers check their arguments, size the helper arrays and hand a WriteState to the shared
 * encode(), whose on_write sends the bytes to a FileWriter or a string. Reading works on a string
 * in memory, tracked by ReadState. libpng failures travel by longjmp: a message is first stored in
 * the state struct, then the setjmp branch frees the libpng structs and returns it as text. Only
 * read_png_texts turns that text into an exception.
 */
#include "app/cli/png_io.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <stdexcept>

#include "platform/file_writer.h"

namespace tessaro {
namespace {

// Where the encoder's bytes go: a file, or a buffer when `file` is null.
struct WriteState {
  FileWriter* file;
  std::string* buffer;
  std::string error;
};

void on_write(png_structp png, png_bytep data, png_size_t length) {
  auto* st = static_cast<WriteState*>(png_get_io_ptr(png));
  if (!st->file) {
    st->buffer->append(reinterpret_cast<const char*>(data), length);
    return;
  }
  // The jump is made directly so that the writer's own text survives: png_error would go through
  // on_error, which replaces st->error with its own message.
  if (!st->file->write(std::string_view(reinterpret_cast<const char*>(data), length))) {
    st->error = st->file->error();
    png_longjmp(png, 1);
  }
}

// The file is flushed to disk once, when the writer publishes it.
void on_flush(png_structp) {}

void on_error(png_structp png, png_const_charp msg) {
  auto* st = static_cast<WriteState*>(png_get_error_ptr(png));
  // The text is copied before the jump, because msg may point into a stack frame that the jump
  // discards.
  st->error = msg ? msg : "libpng error";
  png_longjmp(png, 1);
}

// Deliberately empty: with a null handler libpng would print its warnings to stderr.
void on_warning(png_structp, png_const_charp) {}

bool is_ascii(const std::string& s) {
  // The bytes must be read as unsigned: where char is signed, 0xD0 would be negative and pass for
  // ASCII.
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// Runs libpng over an open stream. Kept apart from the caller so that no
// object with a destructor lives in the frame that setjmp returns into.
std::string encode(WriteState& st, int width, int height, const uint8_t* rgba, const PngTexts& texts,
                   int level, std::vector<png_text>& chunks, std::vector<png_bytep>& rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &st, on_error, on_warning);
  if (!png) return "cannot start the PNG encoder";
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return "cannot start the PNG encoder";
  }
  // Errors raised by the libpng calls below land here. png and info are set before setjmp and not
  // changed after it, so their values still hold; chunks and rows belong to the caller and are
  // released there.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return st.error.empty() ? std::string("PNG encoding failed") : st.error;
  }
  png_set_write_fn(png, &st, on_write, on_flush);
  png_set_compression_level(png, level);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  for (size_t i = 0; i < texts.size(); ++i) {
    png_text& t = chunks[i];
    t = png_text{};
    // png_set_text copies key and value into the info struct; the casts only fit png_text's
    // non-const fields.
    t.key = const_cast<png_charp>(texts[i].first.c_str());
    t.text = const_cast<png_charp>(texts[i].second.c_str());
    // PNG defines tEXt as Latin-1, so UTF-8 beyond ASCII would be misread there; iTXt is defined
    // as UTF-8. The two kinds also keep their length in different fields.
    if (is_ascii(texts[i].second)) {
      t.compression = PNG_TEXT_COMPRESSION_NONE;
      t.text_length = texts[i].second.size();
    } else {
      t.compression = PNG_ITXT_COMPRESSION_NONE;
      t.itxt_length = texts[i].second.size();
      t.lang = const_cast<png_charp>("");
      t.lang_key = const_cast<png_charp>("");
    }
  }
  if (!chunks.empty()) png_set_text(png, info, chunks.data(), int(chunks.size()));
  for (int y = 0; y < height; ++y)
    rows[size_t(y)] = const_cast<png_bytep>(rgba + size_t(y) * size_t(width) * 4);
  // libpng keeps this pointer instead of copying the array, so rows must outlive png_write_png.
  // With width 10, row 2 starts at byte 2 * 10 * 4 = 80.
  png_set_rows(png, info, rows.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return {};
}

std::string check_args(int width, int height, const uint8_t* rgba, const PngTexts& texts, int level) {
  if (width <= 0 || height <= 0 || !rgba) return "empty image";
  // Keeps a row's byte count within a signed 32-bit int: the widest accepted image, 536870911
  // pixels, has rows of 2147483644 bytes.
  if (width > 0x7fffffff / 4) return "image too wide";
  if (level < 0 || level > 9) return "bad PNG compression level";
  for (const auto& kv : texts) {
    // PNG keywords are 1 to 79 bytes long; refusing others here gives the caller an error that
    // names the key.
    if (kv.first.empty() || kv.first.size() > 79) return "bad PNG text key: " + kv.first;
  }
  return {};
}

// Reading position in a string owned by the caller, which must outlive the decoder. on_read keeps
// pos at or below the string's size.
struct ReadState {
  const std::string* in;
  size_t pos = 0;
  std::string error;
};

void on_read(png_structp png, png_bytep data, png_size_t length) {
  auto* st = static_cast<ReadState*>(png_get_io_ptr(png));
  // Comparing with the bytes left avoids overflow in pos + length: at 90 of 100 bytes, a request
  // for 20 fails since 10 < 20. png_error does not return, so the copy is never reached then.
  if (st->in->size() - st->pos < length) png_error(png, "truncated PNG");
  std::copy_n(st->in->data() + st->pos, length, reinterpret_cast<char*>(data));
  st->pos += length;
}

void on_read_error(png_structp png, png_const_charp msg) {
  auto* st = static_cast<ReadState*>(png_get_error_ptr(png));
  st->error = msg ? msg : "libpng error";
  png_longjmp(png, 1);
}

std::string read_texts(const std::string& bytes, PngTexts& out) {
  ReadState st{&bytes, 0, {}};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &st, on_read_error, on_warning);
  if (!png) return "cannot start the PNG decoder";
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return "cannot start the PNG decoder";
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return st.error.empty() ? std::string("PNG decoding failed") : st.error;
  }
  png_set_read_fn(png, &st, on_read);
  // Stops at the first image data chunk, so text stored after the pixels is not collected.
  png_read_info(png, info);
  png_textp text = nullptr;
  int n = 0;
  png_get_text(png, info, &text, &n);
  for (int i = 0; i < n; ++i) {
    // libpng fills itxt_length for iTXt entries and text_length for the others, so the wrong field
    // would lose the value.
    const size_t len =
        text[i].compression >= PNG_ITXT_COMPRESSION_NONE ? text[i].itxt_length : text[i].text_length;
    // Key and value are copied because the text array belongs to info and goes with it below.
    out.emplace_back(text[i].key, std::string(text[i].text, len));
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return {};
}

}  // namespace

PngTexts read_png_texts(const std::string& bytes) {
  PngTexts out;
  const std::string err = read_texts(bytes, out);
  if (!err.empty()) throw std::runtime_error("PNG: " + err);
  return out;
}

std::string encode_png_rgba(std::string& out, int width, int height, const uint8_t* rgba,
                            const PngTexts& texts, int level) {
  out.clear();
  if (std::string bad = check_args(width, height, rgba, texts, level); !bad.empty()) return bad;
  std::vector<png_text> chunks(texts.size());
  // Sized only after check_args has passed: a negative height would turn into a huge size_t here.
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  WriteState st{nullptr, &out, {}};
  std::string err = encode(st, width, height, rgba, texts, level, chunks, rows);
  // A failure midway has already appended part of a PNG, so the buffer is emptied again.
  if (!err.empty()) out.clear();
  return err;
}

std::string write_png_rgba(const std::string& path, int width, int height, const uint8_t* rgba,
                           const std::vector<std::pair<std::string, std::string>>& texts, WriteMode mode,
                           bool* name_taken, int level) {
  // Set first, so that the early returns below leave it false; the writer is asked only after
  // commit().
  if (name_taken) *name_taken = false;
  // Checked before the file is opened, so bad arguments never touch the path.
  if (std::string bad = check_args(width, height, rgba, texts, level); !bad.empty()) return bad;
  std::vector<png_text> chunks(texts.size());
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  FileWriter out;
  std::string err = out.open(path, mode);
  if (!err.empty()) return err;
  WriteState st{&out, nullptr, {}};
  err = encode(st, width, height, rgba, texts, level, chunks, rows);
  if (!err.empty()) {
    out.abort();
    // The writer's own texts name the path already.
    return err.find(path) == std::string::npos ? err + ": " + path : err;
  }
  err = out.commit();
  if (name_taken) *name_taken = out.name_taken();
  return err;
}

}  // namespace tessaro
