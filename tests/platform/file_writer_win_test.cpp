// The Windows half of the file writer: a device name as the target is not a
// file, and the read-only attribute is respected.
#include <gtest/gtest.h>
#include <windows.h>

#include "platform/file_writer.h"
#include "platform/fs.h"
#include "support/scene_writer.h"

namespace tessaro {
namespace {

TEST(FileWriterWin, ReplaceRefusesADeviceAndAReadOnlyFile) {
  testing::TempTree tree("writer_win");
  const std::string nul = tree.path("NUL");
  EXPECT_EQ(replace_file(nul, "x"), "не обычный файл: '" + nul + "'");

  const std::string ro = tree.file("ro.json", "old");
  ASSERT_TRUE(SetFileAttributesW(fs_path(ro).wstring().c_str(), FILE_ATTRIBUTE_READONLY));
  const std::string err = replace_file(ro, "new");
  EXPECT_EQ(err.rfind("PermissionError: ", 0), 0u) << err;
  EXPECT_EQ(read_file(ro), "old");
  SetFileAttributesW(fs_path(ro).wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
}  // namespace tessaro
