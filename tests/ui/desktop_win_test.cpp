// The Windows halves of the desktop services, run for real: the settings
// file under APPDATA (or the profile folder), and reveal starting explorer
// from the Windows folder with "/select," and the path. A stand-in
// explorer.exe (fake_explorer_win.cpp) records its command line, so the
// real file manager is never opened.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "formats/error.h"
#include "platform/env_set.h"
#include "platform/fs.h"
#include "platform/lookup.h"
#include "settings.h"
#include "support/writer.h"
#include "ui/dialogs.h"

namespace tessaro {
namespace {

namespace fs = std::filesystem;

// A fresh folder with a non-ASCII name, removed at the end.
class WinScratch : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir_ = join_path(path_utf8(fs::temp_directory_path()),
                     "tessaro_win_Проверка_" + std::to_string(rd() % 1000000));
    fs::remove_all(fs_path(dir_));
    fs::create_directories(fs_path(dir_));
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(fs_path(dir_), ec);
  }
  std::string dir_;
};

using WindowsSettings = WinScratch;

TEST_F(WindowsSettings, ConfigPathUnderAppdataElseTheProfileFolder) {
  struct Case {
    std::optional<std::string> appdata, profile;
    std::string path;
  } cases[] = {
      {"C:\\Users\\Пользователь\\AppData\\Roaming", "C:\\Users\\x",
       "C:\\Users\\Пользователь\\AppData\\Roaming\\tessaro\\settings.json"},
      {"D:\\профиль\\", "C:\\Users\\x", "D:\\профиль\\tessaro\\settings.json"},
      {"", "C:\\Users\\用户", "C:\\Users\\用户\\tessaro\\settings.json"},
      {std::nullopt, "C:\\Users\\用户", "C:\\Users\\用户\\tessaro\\settings.json"},
  };
  for (const auto& c : cases) {
    ScopedEnv a("APPDATA", c.appdata), p("USERPROFILE", c.profile);
    EXPECT_EQ(config_path(), c.path);
  }
}

TEST_F(WindowsSettings, SavesAndLoadsInANonAsciiProfile) {
  std::string appdata = join_path(dir_, "Роуминг 漫游");
  ScopedEnv a("APPDATA", appdata);
  Settings s;
  s.models_root = "C:\\Игры\\模型";
  s.lang = "en";
  s.single_window = false;
  ASSERT_EQ(s.save(), "");
  std::string file = join_path(join_path(appdata, "tessaro"), "settings.json");
  EXPECT_TRUE(is_file(file));
  EXPECT_NE(read_file(file).find("\"models_root\": \"C:\\\\Игры\\\\模型\""), std::string::npos);
  EXPECT_EQ(Settings::load(), s);
}

TEST_F(WindowsSettings, ReadOnlyAttributeKeepsTheOldFile) {
  ScopedEnv a("APPDATA", dir_);
  Settings old;
  ASSERT_EQ(old.save(), "");
  std::string file = config_path();
  std::string before = read_file(file);
  fs::permissions(fs_path(file), fs::perms::owner_read);  // sets the read-only attribute
  Settings s;
  s.lang = "en";
  std::string err = s.save();
  EXPECT_EQ(err.rfind("PermissionError: ", 0), 0u) << err;
  EXPECT_EQ(read_file(file), before);
  fs::permissions(fs_path(file), fs::perms::owner_all);
}

// reveal against the stand-in explorer.exe copied into a scratch Windows
// folder (WINDIR).
class WindowsReveal : public WinScratch {
 protected:
  void SetUp() override {
    WinScratch::SetUp();
    windir_ = join_path(dir_, "Windows");
    fs::create_directories(fs_path(windir_));
    fs::copy_file(fs_path(join_path(exe_dir(), "fake_explorer.exe")),
                  fs_path(join_path(windir_, "explorer.exe")));
    log_ = join_path(dir_, "explorer.txt");
    windir_env_.emplace("WINDIR", windir_);
    log_env_.emplace("TESSARO_FAKE_EXPLORER_LOG", log_);
  }
  void TearDown() override {
    windir_env_.reset();
    log_env_.reset();
    WinScratch::TearDown();
  }
  // The stand-in's record: the raw command line, then the parsed arguments.
  // Under a busy wine the renamed record can stay locked for a moment, so a
  // read that is refused is tried again.
  std::string wait_record() {
    for (int i = 0; i < 1000; ++i) {
      if (is_file(log_)) {
        try {
          std::string r = read_file(log_);
          std::error_code ec;
          for (int k = 0; k < 100 && !fs::remove(fs_path(log_), ec); ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          return r;
        } catch (const IoError&) {
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "<not started>";
  }

  std::string windir_, log_;
  std::optional<ScopedEnv> windir_env_, log_env_;
};

TEST_F(WindowsReveal, AFileIsSelectedAndAFolderOpened) {
  std::string folder = join_path(dir_, "модели с пробелом");
  std::string file = join_path(folder, "武器.ski");
  testing::write_file(file, "x");
  struct Case {
    std::string path, line, args;
  } cases[] = {
      {file, "explorer /select, \"" + file + "\"", "explorer\n/select,\n" + file + "\n"},
      {folder + "\\.\\", "explorer \"" + folder + "\"", "explorer\n" + folder + "\n"},
      {join_path(folder, "..\\Windows"), "explorer " + windir_, "explorer\n" + windir_ + "\n"},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStdout();
    reveal(c.path);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(wait_record(), c.line + "\n" + c.args) << c.path;
  }
}

TEST_F(WindowsReveal, DoesNotWaitForTheFileManager) {
  ScopedEnv delay("TESSARO_FAKE_EXPLORER_DELAY_MS", "1500");
  auto t0 = std::chrono::steady_clock::now();
  reveal(dir_);
  EXPECT_FALSE(is_file(log_)) << "reveal waited for explorer";
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1500));
  EXPECT_NE(wait_record(), "<not started>");
}

TEST_F(WindowsReveal, AMissingExplorerIsLoggedNotRaised) {
  fs::remove(fs_path(join_path(windir_, "explorer.exe")));
  ::testing::internal::CaptureStdout();
  reveal(dir_);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("TESSARO: проводник не открылся для '" + dir_ + "': OSError: [WinError 2] ", 0), 0u)
      << out;
  EXPECT_EQ(out.find('\n'), out.size() - 1);
}

}  // namespace
}  // namespace tessaro
