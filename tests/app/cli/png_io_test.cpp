/*
 * Writes small RGBA images with the PNG writer and reads them back through libpng itself, so that
 * pixels, row order and text chunks are checked independently of the project's own decoder. The
 * reader pulls bytes from memory through a callback, and libpng errors return to a jump point that
 * frees its structures. Failed writes are expected to return a message and leave no file.
 */
#include "app/cli/png_io.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/fs.h"

namespace tessaro {
namespace {

struct ReadBack {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  std::vector<std::pair<std::string, std::string>> texts;
};

// The cursor libpng reads through; it must outlive the read calls, which hold a plain pointer to
// it.
struct Source {
  std::string bytes;
  size_t pos = 0;
};

void read_fn(png_structp png, png_bytep out, png_size_t n) {
  auto* src = static_cast<Source*>(png_get_io_ptr(png));
  // The position never passes the end, so the subtraction cannot wrap. png_error does not return,
  // which keeps the copy below from running on short input.
  if (n > src->bytes.size() - src->pos) png_error(png, "short");
  std::memcpy(out, src->bytes.data() + src->pos, n);
  src->pos += n;
}

// Reads a PNG back with libpng's low-level API so the text chunks are seen.
ReadBack read_png(const std::string& path) {
  ReadBack r;
  Source src{read_file(path)};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Libpng reports errors by jumping back here, so the jump point must be set before reading
  // begins.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return r;
  }
  png_set_read_fn(png, &src, read_fn);
  png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  r.width = int(png_get_image_width(png, info));
  r.height = int(png_get_image_height(png, info));
  png_bytepp rows = png_get_rows(png, info);
  // The identity transform keeps the stored channels, so four bytes per pixel holds for the 8-bit
  // RGBA files that this test writes.
  for (int y = 0; y < r.height; ++y) r.rgba.insert(r.rgba.end(), rows[y], rows[y] + r.width * 4);
  png_textp text = nullptr;
  int n = png_get_text(png, info, &text, nullptr);
  // International text chunks have a positive compression value and keep their length in
  // itxt_length; the other kinds use text_length.
  for (int i = 0; i < n; ++i)
    r.texts.emplace_back(
        text[i].key,
        std::string(text[i].text, text[i].compression > 0 ? text[i].itxt_length : text[i].text_length));
  png_destroy_read_struct(&png, &info, nullptr);
  return r;
}

TEST(PngIo, WritesPixelsTopRowFirstAndTextsInOrder) {
  std::string path = (std::filesystem::temp_directory_path() / "tessaro_png_io_test.png").string();
  // The two rows differ, so a vertical flip would show. The third pixel has full blue with zero
  // alpha, which catches a writer that multiplies colour by alpha.
  std::vector<uint8_t> px = {255, 0,  0,  255, 0, 255, 0, 128, 0, 0, 255, 0,
                             10,  20, 30, 40,  1, 2,   3, 4,   5, 6, 7,   8};
  std::vector<std::pair<std::string, std::string>> texts = {
      {"Software", "tessaro"}, {"Model", "模型/Модель.ski"}, {"Frame", "12"}};
  ASSERT_EQ(write_png_rgba(path, 3, 2, px.data(), texts), "");
  ReadBack r = read_png(path);
  EXPECT_EQ(r.width, 3);
  EXPECT_EQ(r.height, 2);
  EXPECT_EQ(r.rgba, px);
  EXPECT_EQ(r.texts, texts);
  std::filesystem::remove(path);
}

TEST(PngIo, FailuresReturnText) {
  std::vector<uint8_t> px(16, 0);
  std::string dir = (std::filesystem::temp_directory_path() / "tessaro_no_such_dir" / "x.png").string();
  EXPECT_NE(write_png_rgba(dir, 2, 2, px.data()), "");
  std::string path = (std::filesystem::temp_directory_path() / "tessaro_png_io_bad.png").string();
  EXPECT_NE(write_png_rgba(path, 0, 2, px.data()), "");
  // PNG requires a keyword of at least one character, so an empty key must fail even though size
  // and pixels are valid.
  EXPECT_NE(write_png_rgba(path, 2, 2, px.data(), {{"", "x"}}), "");
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace tessaro
