// The handoff between two real Windows processes over the same code as the
// viewer's: instance_receiver.exe runs an instance server, instance_sender.exe
// makes the program's start-up handoff (both beside this test).
#include <gtest/gtest.h>
// clang-format off
#include <windows.h>
// clang-format on

#include <chrono>
#include <filesystem>
#include <optional>
#include <random>
#include <thread>

#include "platform/env_set.h"
#include "platform/fs.h"
#include "platform/lookup.h"
#include "platform/shell.h"
#include "platform/socket.h"
#include "single_instance.h"
#include "support/writer.h"

namespace tessaro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A child process of this test; killed if the test leaves it running.
class Child {
 public:
  explicit Child(const std::vector<std::string>& args) {
    std::wstring cmd = fs_path(windows_command_line(args)).wstring();
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
      CloseHandle(pi.hThread);
      process_ = pi.hProcess;
    }
  }
  ~Child() {
    if (!process_) return;
    if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) TerminateProcess(process_, 99);
    CloseHandle(process_);
  }
  bool started() const { return process_ != nullptr; }
  // The exit code, or nullopt when it still runs after `ms`.
  std::optional<DWORD> wait(DWORD ms) const {
    if (!process_ || WaitForSingleObject(process_, ms) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return code;
  }

 private:
  HANDLE process_ = nullptr;
};

class WindowsHandoff : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir_ = join_path(path_utf8(fs::temp_directory_path()),
                     "tessaro_instance_Окно_" + std::to_string(rd() % 1000000));
    fs::remove_all(fs_path(dir_));
    fs::create_directories(fs_path(dir_));
    appdata_.emplace("APPDATA", join_path(dir_, "Роуминг"));
    out_.emplace("TESSARO_RECEIVER_OUT", join_path(dir_, "received.txt"));
  }
  void TearDown() override {
    appdata_.reset();
    out_.reset();
    std::error_code ec;
    fs::remove_all(fs_path(dir_), ec);
  }
  static std::string exe(const char* name) { return join_path(exe_dir(), name); }
  static bool wait_for_file(const std::string& path) {
    for (int i = 0; i < 1000 && !is_file(path); ++i) std::this_thread::sleep_for(10ms);
    return is_file(path);
  }

  std::string dir_;
  std::optional<ScopedEnv> appdata_, out_;
};

TEST_F(WindowsHandoff, ASecondProcessHandsItsModelToTheFirst) {
  Child receiver({exe("instance_receiver.exe")});
  ASSERT_TRUE(receiver.started());
  ASSERT_TRUE(wait_for_file(lock_path())) << "the receiver wrote no lock";
  const std::string text = read_file(lock_path());
  EXPECT_EQ(lock_secret(text).size(), 32u) << text;
  EXPECT_GT(lock_port(text), 0) << text;

  const std::string model = "C:\\Модели 模型\\a b.ski";
  Child sender({exe("instance_sender.exe"), "--x", model});
  ASSERT_TRUE(sender.started());
  EXPECT_EQ(sender.wait(20000), DWORD(0));
  EXPECT_EQ(receiver.wait(20000), DWORD(0));
  ASSERT_TRUE(is_file(join_path(dir_, "received.txt")));
  EXPECT_EQ(read_file(join_path(dir_, "received.txt")), model);
  EXPECT_FALSE(is_file(lock_path())) << "the receiver deletes its own lock";
}

TEST_F(WindowsHandoff, WithoutAListenerTheSenderOpensItsOwnWindow) {
  // No lock, then the lock of an instance that is gone: its port refuses.
  Child first({exe("instance_sender.exe"), "C:\\m\\a.ski"});
  EXPECT_EQ(first.wait(20000), DWORD(1));
  std::string error;
  int port = 0;
  {
    Socket gone = Socket::listen_loopback(0, 8, error);
    port = gone.local_port();
  }
  testing::write_file(lock_path(), format_lock(port, 1, std::string(32, 'a')));
  const auto t0 = std::chrono::steady_clock::now();
  Child second({exe("instance_sender.exe"), "C:\\m\\a.ski"});
  EXPECT_EQ(second.wait(20000), DWORD(1));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
}

}  // namespace
}  // namespace tessaro
