// Where recordings go on Linux: the program's folder first, then the user's
// pictures folders.
#include <gtest/gtest.h>

#include "platform/desktop_dirs.h"
#include "platform/env_set.h"
#include "platform/fs.h"
#include "support/scene_writer.h"

namespace tessaro {
namespace {

TEST(RecordingDirs, ProgramFolderThenPictures) {
  testing::TempTree t("recording_dirs");
  ScopedEnv home("HOME", t.path("home"));
  ScopedEnv cfg("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv rec("TESSARO_RECORD_DIR", std::nullopt);
  EXPECT_EQ(recording_dirs(),
            (std::vector<std::string>{exe_dir(), t.path("home") + "/Pictures", t.path("home")}));

  t.file("home/.config/user-dirs.dirs",
         "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
         "  XDG_PICTURES_DIR=\"$HOME/Изображения\"\r\n");
  EXPECT_EQ(xdg_pictures_dir(), t.path("home") + "/Изображения");
  ScopedEnv rec2("TESSARO_RECORD_DIR", t.path("out"));
  EXPECT_EQ(recording_dirs(), (std::vector<std::string>{t.path("out"), t.path("home") + "/Изображения",
                                                        t.path("home") + "/Pictures", t.path("home")}));

  // XDG_CONFIG_HOME moves the file; absolute values are taken as they are,
  // anything else is not a folder.
  ScopedEnv cfg2("XDG_CONFIG_HOME", t.path("cfg"));
  EXPECT_EQ(xdg_pictures_dir(), "");
  t.file("cfg/user-dirs.dirs", "XDG_PICTURES_DIR=\"/srv/pics\"\n");
  EXPECT_EQ(xdg_pictures_dir(), "/srv/pics");
  t.file("cfg/user-dirs.dirs", "XDG_PICTURES_DIR=pics\nXDG_PICTURES_DIR=\"relative\"\n");
  EXPECT_EQ(xdg_pictures_dir(), "");
}

TEST(RecordingDirs, FolderAcceptsFiles) {
  testing::TempTree t("accepts_files");
  EXPECT_TRUE(folder_accepts_files(t.root()));
  EXPECT_FALSE(folder_accepts_files(t.file("plain")));
  EXPECT_FALSE(folder_accepts_files(t.path("missing")));
}

}  // namespace
}  // namespace tessaro
