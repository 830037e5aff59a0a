// The Linux file association for real, in scratch XDG folders: the files
// link() writes, the answers of xdg-mime and GLib's gio about them, and
// unlink() taking out only what link() wrote.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/env_set.h"
#include "platform/fs.h"
#include "support/scratch.h"
#include "support/writer.h"
#include "ui/associations.h"

extern char** environ;

namespace tessaro {
namespace {

namespace fs = std::filesystem;
using testing::scratch_dir;
using testing::write_file;

// Standard output of a program run with an argument vector; "" when it
// cannot be started.
std::string output_of(std::vector<std::string> argv) {
  int fds[2];
  if (::pipe(fds) != 0) return "";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while (rc == 0 && (n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
  ::close(fds[0]);
  if (rc == 0) ::waitpid(pid, nullptr, 0);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

class XdgAssociation : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_dir("assoc");
    data_ = dir_ + "/data";
    config_ = dir_ + "/config";
    data_env_.emplace("XDG_DATA_HOME", data_);
    config_env_.emplace("XDG_CONFIG_HOME", config_);
    desktop_env_.emplace("XDG_CURRENT_DESKTOP", std::nullopt);
    exe_ = dir_ + "/program folder/tessaro";
    write_file(exe_, "#!/bin/sh\n");
    fs::permissions(exe_, fs::perms::owner_all);
    // A rival that claims both types too, sorted before us: only the
    // defaults in mimeapps.list make us the choice.
    write_file(data_ + "/applications/aaa-rival.desktop",
               "[Desktop Entry]\nType=Application\nName=Rival\nExec=/bin/true %f\n"
               "MimeType=application/x-tessaro-ski;application/x-tessaro-smd;\n");
    for (const char* name : {"a.ski", "b.SMD", "c.smd"})
      write_file(dir_ + "/" + name, std::string(64, '\x01'));
    for (const char* tool :
         {"xdg-mime", "gio", "mimetype", "update-mime-database", "update-desktop-database"})
      ASSERT_FALSE(output_of({"sh", "-c", std::string("command -v ") + tool}).empty())
          << tool << " is missing (scripts/setup.sh installs it)";
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // xdg-mime's answer for a file, with the desktop variable as given
  // ("" lets xdg-mime use its generic helper, mimetype).
  std::string filetype(const std::string& name, const char* desktop) {
    ScopedEnv d("XDG_CURRENT_DESKTOP", *desktop ? std::optional<std::string>(desktop) : std::nullopt);
    return output_of({"xdg-mime", "query", "filetype", dir_ + "/" + name});
  }
  std::string mimeapps() {
    return fs::exists(config_ + "/mimeapps.list") ? read_file(config_ + "/mimeapps.list") : "";
  }

  std::string dir_, data_, config_, exe_;
  std::optional<ScopedEnv> data_env_, config_env_, desktop_env_;
};

TEST_F(XdgAssociation, LinkMakesBothTypesOpenWithTheViewer) {
  EXPECT_FALSE(is_linked());
  struct Case {
    std::string exe, exec;
  } cases[] = {
      {dir_ + "/bin/tessaro", dir_ + "/bin/tessaro %f"},
      {exe_, "\"" + exe_ + "\" %f"},
  };
  for (const Case& c : cases) {
    write_file(c.exe, "#!/bin/sh\n");
    fs::permissions(c.exe, fs::perms::owner_all);  // GLib and xdg-mime want a program they can run
    AssocResult r = link_program(c.exe);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.key, "assoc.linked_xdg");
    EXPECT_TRUE(is_linked());

    std::string entry = read_file(data_ + "/applications/tessaro.desktop");
    EXPECT_NE(entry.find("\nExec=" + c.exec + "\n"), std::string::npos) << entry;
    EXPECT_TRUE(fs::exists(data_ + "/mime/packages/tessaro.xml"));
    EXPECT_TRUE(fs::exists(data_ + "/mime/mime.cache"));  // the database was rebuilt
    EXPECT_EQ(mimeapps(),
              "[Default Applications]\napplication/x-tessaro-ski=tessaro.desktop;\n"
              "application/x-tessaro-smd=tessaro.desktop;\n");

    // GLib (what GNOME's file manager asks) and xdg-mime's generic helper;
    // the upper-case glob is what lets the generic helper, which ignores
    // weights, find ".SMD" before the system's "*.smd" types.
    for (const char* desktop : {"GNOME", ""}) {
      EXPECT_EQ(filetype("a.ski", desktop), "application/x-tessaro-ski") << desktop;
      EXPECT_EQ(filetype("b.SMD", desktop), "application/x-tessaro-smd") << desktop;
    }
    EXPECT_EQ(filetype("c.smd", "GNOME"), "application/x-tessaro-smd");
    for (const char* type : {"application/x-tessaro-ski", "application/x-tessaro-smd"}) {
      std::string gio = output_of({"gio", "mime", type});
      EXPECT_EQ(gio.substr(0, gio.find('\n')),
                std::string("Default application for “") + type + "”: tessaro.desktop");
      // xdg-mime takes Exec's first word as it stands, so it honours the
      // default only for a program path that needs no quotes.
      if (c.exec.front() != '"') {
        EXPECT_EQ(output_of({"xdg-mime", "query", "default", type}), "tessaro.desktop") << type;
      }
    }
  }
}

TEST_F(XdgAssociation, UnlinkTakesOutOnlyOursAndCanRunTwice) {
  write_file(config_ + "/mimeapps.list", "[Added Associations]\ntext/plain=ed.desktop;\n");
  ASSERT_TRUE(link_program(exe_).ok);
  // Another program takes .ski over afterwards.
  std::string list = mimeapps();
  size_t at = list.find("application/x-tessaro-ski=tessaro.desktop;");
  ASSERT_NE(at, std::string::npos);
  list.replace(at, 42, "application/x-tessaro-ski=aaa-rival.desktop;");
  write_file(config_ + "/mimeapps.list", list);
  EXPECT_FALSE(is_linked());

  for (int round = 0; round < 2; ++round) {
    AssocResult r = unlink();
    EXPECT_TRUE(r.ok) << round;
    EXPECT_EQ(r.key, "assoc.unlinked");
    EXPECT_EQ(mimeapps(),
              "[Added Associations]\ntext/plain=ed.desktop;\n"
              "[Default Applications]\napplication/x-tessaro-ski=aaa-rival.desktop;\n")
        << round;
    EXPECT_FALSE(fs::exists(data_ + "/applications/tessaro.desktop"));
    EXPECT_FALSE(fs::exists(data_ + "/mime/packages/tessaro.xml"));
    EXPECT_EQ(output_of({"xdg-mime", "query", "default", "application/x-tessaro-ski"}), "aaa-rival.desktop");
    EXPECT_NE(filetype("a.ski", "GNOME"), "application/x-tessaro-ski");
    EXPECT_FALSE(is_linked());
  }
}

TEST_F(XdgAssociation, UnlinkOfALinkOnAFreshProfileLeavesNoDefaultsFile) {
  ASSERT_TRUE(link_program(exe_).ok);
  ASSERT_TRUE(unlink().ok);
  EXPECT_FALSE(fs::exists(config_ + "/mimeapps.list"));
}

TEST_F(XdgAssociation, AFailedWriteIsReportedAndPrinted) {
  write_file(dir_ + "/not a folder", "x");
  ScopedEnv config("XDG_CONFIG_HOME", dir_ + "/not a folder/config");
  ::testing::internal::CaptureStdout();
  AssocResult r = link_program(exe_);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.key, "assoc.err_generic");
  EXPECT_EQ(out.rfind("TESSARO: ассоциация не записана: ", 0), 0u) << out;
  EXPECT_NE(out.find("not a folder"), std::string::npos) << out;
  EXPECT_FALSE(is_linked());
  // What was written before the failure stays, as on Windows.
  EXPECT_TRUE(fs::exists(data_ + "/applications/tessaro.desktop"));
}

TEST(Associations, ExeCommandNamesTheRunningProgram) {
  std::string exe = exe_path();
  EXPECT_EQ(exe_command(), (exe.find(' ') == std::string::npos ? exe : "\"" + exe + "\"") + " %f");
  EXPECT_EQ(exe_command_for("/a b/tessaro"), "\"/a b/tessaro\" %f");
}

}  // namespace
}  // namespace tessaro
