/*
 * Checks the argument lists and the quoted command line built for file managers and folder
 * choosers, then runs pick_folder and reveal against shell scripts standing in for the real
 * programs. The builder tests need no program at all and compare plain values. The script tests
 * put a scratch folder alone on PATH, write fakes into it, call the function and read back the
 * arguments each fake recorded. A chooser's record is read at once, while the file manager's must
 * be polled for, because reveal returns without waiting.
 */
#include "ui/dialogs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/env_set.h"
#include "platform/fs.h"
#include "platform/shell.h"
#include "support/writer.h"

namespace tessaro {
namespace {

namespace fs = std::filesystem;

TEST(ShellArgs, ExplorerArgumentsAndCommandLine) {
  using V = std::vector<std::string>;
  EXPECT_EQ(explorer_args("C:\\Игры\\models", true), V{"C:\\Игры\\models"});
  EXPECT_EQ(explorer_args("C:\\a\\b.ski", false), (V{"/select,", "C:\\a\\b.ski"}));
  struct Case {
    V args;
    const char* line;
  };
  const Case cases[] = {
      {{"explorer", "/select,", "C:\\a\\b.ski"}, "explorer /select, C:\\a\\b.ski"},
      {{"explorer", "/select,", "C:\\Program Files\\x.ski"},
       "explorer /select, \"C:\\Program Files\\x.ski\""},
      {{"explorer", "C:\\a,b"}, "explorer \"C:\\a,b\""},
      {{"explorer", "C:\\"}, "explorer C:\\"},
      {{"explorer", "C:\\my dir\\"}, "explorer \"C:\\my dir\\\\\""},
      {{"x", "say \"hi\""}, "x \"say \\\"hi\\\"\""},
      {{"x", "a\\\"b"}, "x \"a\\\\\\\"b\""},
      {{"x", ""}, "x \"\""},
      {{"explorer", "C:\\模型\\武器.ski"}, "explorer C:\\模型\\武器.ski"},
  };
  for (const Case& c : cases) EXPECT_EQ(windows_command_line(c.args), c.line) << c.line;
}

// Empty texts and window 0 leave their options out. zenity's start folder gains a final slash so
// that the dialog opens inside it, while kdialog takes the start as a positional argument, so an
// empty one becomes ".".
TEST(ShellArgs, FolderChooserArguments) {
  using V = std::vector<std::string>;
  EXPECT_EQ(zenity_folder_args("", "", 0), (V{"--file-selection", "--directory"}));
  EXPECT_EQ(zenity_folder_args("Укажите папку: gfx", "/pw/gfx", 77),
            (V{"--file-selection", "--directory", "--title=Укажите папку: gfx", "--filename=/pw/gfx/",
               "--attach=77"}));
  EXPECT_EQ(kdialog_folder_args("T", "/pw", 0), (V{"--getexistingdirectory", "/pw", "--title", "T"}));
  EXPECT_EQ(kdialog_folder_args("", "", 5), (V{"--getexistingdirectory", ".", "--attach", "5"}));
}

TEST(Reveal, MissingOrEmptyPathDoesNothing) {
  ::testing::internal::CaptureStdout();
  reveal("");
  reveal(path_utf8(fs::path(::testing::TempDir()) / "tessaro_no_such_file.ski"));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST(Reveal, NormalisedPath) {
  // Nothing is created under this name, so the result has to come from the path's text: a/../b/./
  // shrinks to b, without a trailing separator.
  const fs::path base = fs::path(::testing::TempDir()) / "tessaro_norm";
  EXPECT_EQ(fs_path(normalised_path(path_utf8(base / "a" / ".." / "b" / "." / ""))), base / "b");
  EXPECT_TRUE(fs_path(normalised_path("rel")).is_absolute());
}

// Fake choosers and file manager on a private PATH: they record the
// arguments they were given, one per line, and answer like the real ones.
class FakeShell : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip only leaves SetUp; TearDown still runs, with empty optionals and an empty dir_.
    if (shell_is_windows()) GTEST_SKIP() << "the Windows shell dialogs are not scriptable";
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::path(::testing::TempDir()) / (std::string("tessaro_shell_") + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "bin");
    path_.emplace("PATH", path_utf8(dir_ / "bin"));
    // Without this, a developer's own KDE session would change which chooser is preferred.
    desktop_.emplace("XDG_CURRENT_DESKTOP", std::nullopt);
  }
  void TearDown() override {
    path_.reset();
    desktop_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // A program that writes its arguments to <name>.args, prints `answer` and
  // exits with `status`.
  void fake(const std::string& name, const std::string& answer, int status = 0) {
    // The script inherits the scratch PATH, so it can rely only on /bin/sh and what the shell has
    // built in. The answer sits between single quotes and must not contain one.
    std::string script = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + args_file(name) +
                         "'\nprintf '%s\\n' '" + answer + "'\nexit " + std::to_string(status) + "\n";
    fs::path p = dir_ / "bin" / name;
    testing::write_file(path_utf8(p), script);
    fs::permissions(p, fs::perms::owner_all);
  }
  std::string args_file(const std::string& name) const { return path_utf8(dir_ / (name + ".args")); }
  // Waits for a program that was not waited for to leave its record.
  std::string wait_args(const std::string& name) const {
    for (int i = 0; i < 500 && !fs::exists(fs_path(args_file(name))); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The shell creates the record when it opens the redirection, before the loop has printed
    // anything, so the file's existence does not yet mean it is complete.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return fs::exists(fs_path(args_file(name))) ? read_file(args_file(name)) : std::string("<not run>");
  }

  fs::path dir_;
  std::optional<ScopedEnv> path_, desktop_;
};

TEST_F(FakeShell, PickFolderPassesArgumentsVerbatim) {
  fake("zenity", "/chosen/папка с пробелом");
  const std::string start = path_utf8(dir_ / "start 'q' $(x)");
  fs::create_directories(fs_path(start));
  // If any of this text passed through a shell, the touch would leave a file in the current
  // folder, which the last check looks for.
  const std::string title = "Укажите папку: $(touch pwned); `id` \"q\"";
  EXPECT_EQ(pick_folder(title, start), "/chosen/папка с пробелом");
  EXPECT_EQ(read_file(args_file("zenity")),
            "--file-selection\n--directory\n--title=" + title + "\n--filename=" + start + "/\n");
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
}

TEST_F(FakeShell, PickFolderStartThatDoesNotExistIsLeftOut) {
  fake("zenity", "/x");
  EXPECT_EQ(pick_folder("", path_utf8(dir_ / "missing")), "/x");
  EXPECT_EQ(read_file(args_file("zenity")), "--file-selection\n--directory\n");
}

TEST_F(FakeShell, PickFolderCancelAndNoChooser) {
  EXPECT_EQ(pick_folder("t", ""), "");  // nothing installed
  fake("zenity", "", 1);                // the user cancelled
  EXPECT_EQ(pick_folder("t", ""), "");
}

TEST_F(FakeShell, PickFolderPrefersKdialogOnKde) {
  fake("zenity", "/from/zenity");
  fake("kdialog", "/from/kdialog");
  EXPECT_EQ(pick_folder(), "/from/zenity");
  ScopedEnv kde("XDG_CURRENT_DESKTOP", "KDE");
  EXPECT_EQ(pick_folder(), "/from/kdialog");
  // The desktop still says KDE, so this shows the fallback to the other chooser.
  fs::remove(dir_ / "bin" / "kdialog");
  EXPECT_EQ(pick_folder(), "/from/zenity");
}

TEST_F(FakeShell, RevealOpensTheFolderOfAFile) {
  fake("xdg-open", "");
  const fs::path folder = dir_ / "модели; rm -rf";
  testing::write_file(path_utf8(folder / "武器.ski"), "x");
  reveal(path_utf8(folder / "武器.ski"));
  EXPECT_EQ(wait_args("xdg-open"), path_utf8(folder) + "\n");
  // A record left from the first call would satisfy wait_args at once and hide a second call that
  // did nothing.
  fs::remove(fs_path(args_file("xdg-open")));
  reveal(path_utf8(folder) + "/./");
  EXPECT_EQ(wait_args("xdg-open"), path_utf8(folder) + "\n");
}

TEST_F(FakeShell, RevealWithoutFileManagerIsLogged) {
  ::testing::internal::CaptureStdout();
  reveal(path_utf8(dir_));
  std::string out = ::testing::internal::GetCapturedStdout();
  // Only the prefix is compared, since the reason after it is the system's.
  EXPECT_EQ(out.rfind("TESSARO: проводник не открылся для '" + path_utf8(dir_) + "': ", 0), 0u) << out;
}

}  // namespace
}  // namespace tessaro
