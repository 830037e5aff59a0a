#include "app/cli/png_io.h"

#include <png.h>

#include <csetjmp>

#include "platform/file_writer.h"

namespace tessaro {
namespace {

struct WriteState {
  FileWriter* out;
  std::string error;
};

void on_write(png_structp png, png_bytep data, png_size_t length) {
  auto* st = static_cast<WriteState*>(png_get_io_ptr(png));
  if (!st->out->write(std::string_view(reinterpret_cast<const char*>(data), length))) {
    st->error = st->out->error();
    png_longjmp(png, 1);
  }
}

// The file is flushed to disk once, when the writer publishes it.
void on_flush(png_structp) {}

void on_error(png_structp png, png_const_charp msg) {
  auto* st = static_cast<WriteState*>(png_get_error_ptr(png));
  st->error = msg ? msg : "libpng error";
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

bool is_ascii(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// Runs libpng over an open stream. Kept apart from the caller so that no
// object with a destructor lives in the frame that setjmp returns into.
std::string encode(FileWriter& out, int width, int height, const uint8_t* rgba,
                   const std::vector<std::pair<std::string, std::string>>& texts,
                   std::vector<png_text>& chunks, std::vector<png_bytep>& rows) {
  WriteState st{&out, {}};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &st, on_error, on_warning);
  if (!png) return "cannot start the PNG encoder";
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return "cannot start the PNG encoder";
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return st.error.empty() ? std::string("PNG encoding failed") : st.error;
  }
  png_set_write_fn(png, &st, on_write, on_flush);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  for (size_t i = 0; i < texts.size(); ++i) {
    png_text& t = chunks[i];
    t = png_text{};
    t.key = const_cast<png_charp>(texts[i].first.c_str());
    t.text = const_cast<png_charp>(texts[i].second.c_str());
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
  png_set_rows(png, info, rows.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return {};
}

}  // namespace

std::string write_png_rgba(const std::string& path, int width, int height, const uint8_t* rgba,
                           const std::vector<std::pair<std::string, std::string>>& texts, WriteMode mode,
                           bool* name_taken) {
  if (name_taken) *name_taken = false;
  if (width <= 0 || height <= 0 || !rgba) return "empty image";
  if (width > 0x7fffffff / 4) return "image too wide";
  for (const auto& kv : texts) {
    if (kv.first.empty() || kv.first.size() > 79) return "bad PNG text key: " + kv.first;
  }
  std::vector<png_text> chunks(texts.size());
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  FileWriter out;
  std::string err = out.open(path, mode);
  if (!err.empty()) return err;
  err = encode(out, width, height, rgba, texts, chunks, rows);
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
