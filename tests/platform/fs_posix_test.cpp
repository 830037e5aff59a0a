// Reading a path that names something other than a regular file: every one
// fails at once with its own text, without blocking on a FIFO or reading a
// device without end. Devices are reached through links in a scratch folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "formats/error.h"
#include "platform/fs.h"
#include "support/scene_writer.h"

namespace tessaro {
namespace {

std::string read_error(const std::string& path, uint64_t cap) {
  try {
    read_file(path, cap);
  } catch (const IoError& e) {
    return e.what();
  }
  return "<read>";
}

TEST(FsPosix, FifosDevicesAndLinksToThemAreNotRegularFiles) {
  testing::TempTree tree("fs_special");
  const std::string fifo = tree.path("f.ecm");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string zero = tree.path("zero.ski");
  ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
  const std::string null = tree.path("null.gfx");
  ASSERT_EQ(::symlink("/dev/null", null.c_str()), 0);
  const std::string to_fifo = tree.path("link.smd");
  ASSERT_EQ(::symlink(fifo.c_str(), to_fifo.c_str()), 0);
  for (const std::string& p : {fifo, zero, null, to_fifo}) {
    EXPECT_EQ(read_error(p, MAX_BINARY_FILE_BYTES), "не обычный файл: '" + p + "'");
    try {
      read_file_bytes(p, MAX_ATLAS_CACHE_BYTES);
      ADD_FAILURE() << p;
    } catch (const IoError&) {
    }
  }
  // A link to a regular file reads as the file.
  const std::string real = tree.file("real.ski", "bytes");
  const std::string link = tree.path("link.ski");
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  EXPECT_EQ(read_file(link), "bytes");
}

// The cap is checked from the size before any byte is read or held: a
// sparse file far above it costs nothing.
TEST(FsPosix, ASparseFileAboveItsKindsCapIsRefusedBeforeReading) {
  testing::TempTree tree("fs_sparse");
  const std::string path = tree.file("huge.ecm", "");
  std::filesystem::resize_file(fs_path(path), (64ull << 20) + 1);
  EXPECT_EQ(read_error(path, MAX_TEXT_FILE_BYTES),
            "файл слишком велик (67108865 байт, предел 67108864): '" + path + "'");
  std::filesystem::resize_file(fs_path(path), 3ull << 30);
  EXPECT_EQ(read_error(path, MAX_BINARY_FILE_BYTES),
            "файл слишком велик (3221225472 байт, предел 536870912): '" + path + "'");
}

}  // namespace
}  // namespace tessaro
