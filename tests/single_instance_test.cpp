// The single-instance handoff: the pure rules (model argument, lock file,
// message) and the server and sender over real loopback sockets in one
// process. The sender blocks while it waits for the reply, so it runs on a
// thread while the test polls the server, as the window's frame loop does.
#include "single_instance.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <optional>
#include <thread>

#include "platform/env_set.h"
#include "platform/fs.h"
#include "platform/lookup.h"
#include "platform/process.h"
#include "settings.h"
#include "support/scratch.h"
#include "support/writer.h"

namespace tessaro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::scratch_dir;
using testing::write_file;

const std::string SECRET = "0123456789abcdef0123456789abcdef";

TEST(InstanceRules, TheModelArgumentIsTheFirstThatIsNoOption) {
  struct Case {
    std::vector<std::string> args;
    std::string model;
  } cases[] = {
      {{}, ""},
      {{"--x", "-y"}, ""},
      {{"-v", "a.ski", "b.ski"}, "a.ski"},
      {{"", "модель.ecm"}, "модель.ecm"},
  };
  for (const auto& c : cases) EXPECT_EQ(model_argument(c.args), c.model);
}

TEST(InstanceRules, LockFileWordsPortSecretAndOwner) {
  EXPECT_EQ(format_lock(41234, 777, SECRET), "41234 777 " + SECRET);
  struct Case {
    std::string text;
    int port;
    std::string secret;
    bool owned_by_777;
  } cases[] = {
      {"41234 777 " + SECRET, 41234, SECRET, true},
      {"41234 778 " + SECRET, 41234, SECRET, false},
      {"41234 777", 41234, "", false},  // the two-word form: no secret, not ours
      {"41234 777 " + SECRET + " x", 41234, "", false},
      {"41234 777 0123456789ABCDEF0123456789ABCDEF", 41234, "", true},
      {"41234 777 0123", 41234, "", true},
      {"  +80\t777 " + SECRET, 80, SECRET, true},
      {"", 0, "", false},
      {"port 777 " + SECRET, 0, SECRET, true},
      {"0 777", 0, "", false},
      {"-5 777", 0, "", false},
      {"65536 777", 0, "", false},
      {"99999999999999999999 777", 0, "", false},
      {"12x 777", 0, "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lock_port(c.text), c.port) << c.text;
    EXPECT_EQ(lock_secret(c.text), c.secret) << c.text;
    EXPECT_EQ(lock_owned_by(c.text, 777), c.owned_by_777) << c.text;
  }
  EXPECT_EQ(secret_hex(std::string("\x00\x01\xab\xff\x10\x20\x30\x40\x50\x60\x70\x80\x90\xa0\xb0\xc0", 16)),
            "0001abff102030405060708090a0b0c0");
}

TEST(InstanceRules, MessagesAreTokenSecretAndPath) {
  const std::string head = std::string(INSTANCE_TOKEN) + " " + SECRET;
  EXPECT_EQ(handoff_message(SECRET, "/m/a.ski"), head + " /m/a.ski\n");
  struct Case {
    std::string bytes;
    bool genuine;
    std::string path;
  } cases[] = {
      {head + " /m/a.ski\n", true, "/m/a.ski"},
      {head + " C:\\Игры\\模型 1.ecm\r\n", true, "C:\\Игры\\模型 1.ecm"},
      {"  " + head + "   /m/a b.ski  \n", true, "/m/a b.ski"},
      {head + " /m/a.ski\nsomething after the line", true, "/m/a.ski"},
      {head + " /m/\xff\xfe"
              "a\xc3.ski\n",
       true, "/m/a.ski"},                      // invalid bytes dropped
      {head + " /m/a.ski", true, "/m/a.ski"},  // closed without LF
      {head + "\n", true, ""},
      {head + "    \n", true, ""},
      {head + "/m/a.ski\n", false, ""},  // the secret runs into the path
      {std::string(INSTANCE_TOKEN) + " /m/a.ski\n", false, ""},
      {std::string(INSTANCE_TOKEN) + " " + std::string(32, 'f') + " /m/a.ski\n", false, ""},
      {std::string(INSTANCE_TOKEN) + " " + SECRET.substr(0, 31) + " /m/a.ski\n", false, ""},
      {"QMVIEW2 " + SECRET + " /m/a.ski\n", false, ""},
      {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", false, ""},
      {"", false, ""},
      {std::string(70000, 'x'), false, ""},
  };
  for (const auto& c : cases) {
    const HandoffRequest r = parse_message(c.bytes, SECRET);
    EXPECT_EQ(r.genuine, c.genuine) << c.bytes.substr(0, 80);
    EXPECT_EQ(r.path, c.path) << c.bytes.substr(0, 80);
  }
  // A server without a secret trusts nobody.
  EXPECT_FALSE(parse_message(std::string(INSTANCE_TOKEN) + "  /m/a.ski\n", "").genuine);
}

// A profile folder of its own for each test: APPDATA points at it.
class Instance : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = scratch_dir("instance");
    appdata_.emplace("APPDATA", join_path(root_, "Профиль"));
  }
  void TearDown() override {
    appdata_.reset();
    std::error_code ec;
    fs::remove_all(fs_path(root_), ec);
  }
  std::string lock() const { return is_file(lock_path()) ? read_file(lock_path()) : std::string("<none>"); }

  // Polls until `until` is true or about two seconds passed; the paths seen.
  std::vector<std::string> poll_until(InstanceServer& s, const std::function<bool()>& until) {
    std::vector<std::string> got;
    for (int i = 0; i < 400 && !until(); ++i) {
      for (std::string& p : s.poll()) got.push_back(std::move(p));
      std::this_thread::sleep_for(5ms);
    }
    return got;
  }
  // Polls `n` times, 5 ms apart: long enough for loopback bytes to arrive.
  std::vector<std::string> poll_times(InstanceServer& s, int n) {
    std::vector<std::string> got;
    for (int i = 0; i < n; ++i) {
      for (std::string& p : s.poll()) got.push_back(std::move(p));
      std::this_thread::sleep_for(5ms);
    }
    return got;
  }
  // Runs try_send on a thread while polling `s`; the sender's result and the
  // paths the server received.
  std::pair<bool, std::vector<std::string>> hand_over(InstanceServer& s, const std::string& path) {
    auto sent = std::async(std::launch::async, [path] { return try_send(path); });
    auto got = poll_until(s, [&] { return sent.wait_for(0ms) == std::future_status::ready; });
    return {sent.get(), got};
  }

  std::string root_;
  std::optional<ScopedEnv> appdata_;
};

// A raw client, as a stranger or a slow sender would be.
Socket connect_to(const InstanceServer& s) {
  std::string error;
  Socket c = Socket::connect_loopback(s.port(), 2000, error);
  EXPECT_TRUE(c.valid()) << error;
  return c;
}

void send_text(Socket& c, const std::string& bytes) {
  std::string error;
  ASSERT_TRUE(c.send_all(bytes, 2000, error)) << error;
}

// What the server answered before closing: the reply bytes, or "<open>" when
// the connection is still open after `ms`.
std::string reply_of(Socket& c, int ms = 2000) {
  std::string got, error;
  for (;;) {
    const NetStatus st = c.recv_wait(got, 64, ms, error);
    if (st == NetStatus::closed) return got;
    if (st == NetStatus::failed) return error.rfind("TimeoutError", 0) == 0 ? "<open>" : got;
  }
}

TEST_F(Instance, StartWritesTheLockAndASenderHandsItsPathOver) {
  InstanceServer s;
  ASSERT_TRUE(s.start());
  ASSERT_TRUE(s.listening());
  EXPECT_EQ(fs_path(lock_path()), fs_path(config_path()).parent_path() / "instance.lock");
  const std::string text = lock();
  EXPECT_EQ(lock_port(text), s.port());
  EXPECT_TRUE(lock_owned_by(text, process_id())) << text;
  const std::string secret = lock_secret(text);
  ASSERT_EQ(secret.size(), 32u) << text;

  // A second start draws a new secret.
  InstanceServer other;
  ASSERT_TRUE(other.start());
  EXPECT_NE(lock_secret(lock()), secret);
  other.stop();

  ASSERT_TRUE(s.start());
  const std::string model = join_path(root_, "Модели 模型/a b.ski");
  auto [ok, got] = hand_over(s, model);
  EXPECT_TRUE(ok);
  EXPECT_EQ(got, std::vector<std::string>{path_utf8(fs_path(model).lexically_normal())});
}

TEST_F(Instance, ARelativePathIsMadeAbsoluteInTheSendersFolder) {
  InstanceServer s;
  ASSERT_TRUE(s.start());
  auto [ok, got] = hand_over(s, "sub/../m.ski");
  EXPECT_TRUE(ok);
  EXPECT_EQ(got, std::vector<std::string>{path_utf8((fs::current_path() / "m.ski").lexically_normal())});
}

TEST_F(Instance, NoListenerNoHandoff) {
  // No lock file; then a lock left by an instance that is gone (its port
  // refuses); then locks the sender cannot use.
  EXPECT_FALSE(try_send("/m/a.ski"));
  int dead_port = 0;
  {
    InstanceServer gone;
    ASSERT_TRUE(gone.start());
    dead_port = gone.port();
    const std::string text = lock();
    gone.stop();
    write_file(lock_path(), text);
  }
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(try_send("/m/a.ski"));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1500ms) << "a refused connect is not waited for";
  for (const std::string& text :
       {std::to_string(dead_port) + " 1", std::string("garbage"), std::string(), std::string(5000, '7')}) {
    write_file(lock_path(), text);
    EXPECT_FALSE(try_send("/m/a.ski")) << text;
  }
}

TEST_F(Instance, StrangersGetNoReplyAndOpenNothing) {
  InstanceServer s;
  ASSERT_TRUE(s.start());
  const std::string secret = lock_secret(lock());
  struct Case {
    std::string bytes;
    std::string reply;
  } cases[] = {
      {std::string(INSTANCE_TOKEN) + " " + secret + " \n", "OK"},  // empty path: acknowledged
      {std::string(INSTANCE_TOKEN) + " " + std::string(32, '0') + " /etc/passwd\n", ""},
      {std::string(INSTANCE_TOKEN) + " /etc/passwd\n", ""},
      {"hello " + secret + " /etc/passwd\n", ""},
      {std::string(70000, 'x'), ""},  // taken as complete at the cap
  };
  for (auto& c : cases) {
    Socket client = connect_to(s);
    send_text(client, c.bytes);
    std::vector<std::string> got = poll_times(s, 20);
    EXPECT_TRUE(got.empty()) << c.bytes.substr(0, 40);
    EXPECT_EQ(s.open_connections(), 0u);
    EXPECT_EQ(reply_of(client), c.reply) << c.bytes.substr(0, 40);
  }
  // A wrong secret costs the sender no wait: the window closes at once.
  write_file(lock_path(), format_lock(s.port(), 1, std::string(32, 'a')));
  auto sent = std::async(std::launch::async, [] { return try_send("/m/a.ski"); });
  auto got = poll_until(s, [&] { return sent.wait_for(0ms) == std::future_status::ready; });
  EXPECT_FALSE(sent.get());
  EXPECT_TRUE(got.empty());
}

TEST_F(Instance, AMessageInTwoPartsIsAssembledAcrossPolls) {
  InstanceServer s;
  ASSERT_TRUE(s.start());
  const std::string message = handoff_message(lock_secret(lock()), "/m/два.ski");
  Socket c = connect_to(s);
  send_text(c, message.substr(0, 12));
  EXPECT_TRUE(poll_times(s, 20).empty());
  EXPECT_EQ(s.open_connections(), 1u);
  EXPECT_EQ(reply_of(c, 50), "<open>");
  send_text(c, message.substr(12));
  auto got = poll_until(s, [&] { return s.open_connections() == 0; });
  EXPECT_EQ(got, std::vector<std::string>{"/m/два.ski"});
  EXPECT_EQ(reply_of(c), "OK");
}

TEST_F(Instance, TwoMessagesCompleteInOnePollInTheOrderAccepted) {
  InstanceServer s;
  ASSERT_TRUE(s.start());
  const std::string secret = lock_secret(lock());
  Socket a = connect_to(s);
  poll_until(s, [&] { return s.open_connections() == 1; });
  Socket b = connect_to(s);
  poll_until(s, [&] { return s.open_connections() == 2; });
  send_text(b, handoff_message(secret, "/m/b.ski"));
  send_text(a, handoff_message(secret, "/m/a.ski"));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(s.poll(), (std::vector<std::string>{"/m/a.ski", "/m/b.ski"}));
  EXPECT_EQ(reply_of(a), "OK");
  EXPECT_EQ(reply_of(b), "OK");
}

TEST_F(Instance, AtMostSixteenConnectionsEachClosedAfterFiveSeconds) {
  InstanceServer s;
  ASSERT_TRUE(s.start());
  std::vector<Socket> silent;
  // Polled between connects, as frames come, so the backlog never fills.
  const auto t0 = InstanceServer::Clock::now();
  for (int i = 0; i < 20; ++i) {
    silent.push_back(connect_to(s));
    for (int k = 0; k < 3; ++k) s.poll(t0);
  }
  EXPECT_EQ(s.open_connections(), MAX_CONNECTIONS);
  // The four beyond the cap were closed at once; the sixteen are held.
  int closed = 0, open = 0;
  for (Socket& c : silent) {
    const std::string r = reply_of(c, 20);
    closed += r.empty();
    open += r == "<open>";
  }
  EXPECT_EQ(closed, 4);
  EXPECT_EQ(open, 16);

  s.poll(t0 + 4900ms);
  EXPECT_EQ(s.open_connections(), MAX_CONNECTIONS);
  s.poll(t0 + 5000ms);
  EXPECT_EQ(s.open_connections(), 0u);
  for (Socket& c : silent) EXPECT_EQ(reply_of(c), "");

  // The stranger is gone from the server's books: a real launch gets in.
  auto [ok, got] = hand_over(s, "/m/a.ski");
  EXPECT_TRUE(ok);
  EXPECT_EQ(got, std::vector<std::string>{path_utf8(fs::absolute(fs_path("/m/a.ski")).lexically_normal())});
}

TEST_F(Instance, StopDeletesOnlyItsOwnLock) {
  {
    InstanceServer s;
    ASSERT_TRUE(s.start());
    s.stop();
    EXPECT_FALSE(is_file(lock_path()));
    EXPECT_TRUE(s.poll().empty());
    EXPECT_FALSE(s.listening());
    s.stop();
  }
  // Taken over by another process, by a later server of this one, or left
  // in the old two-word form with this process's id: the file stays.
  const std::string pid = std::to_string(process_id());
  for (const std::string& text : {"41234 1 " + SECRET, "41234 " + pid + " " + SECRET, "41234 " + pid}) {
    InstanceServer s;
    ASSERT_TRUE(s.start());
    write_file(lock_path(), text);
    s.stop();
    EXPECT_EQ(lock(), text);
  }
  // The destructor stops too.
  {
    InstanceServer s;
    ASSERT_TRUE(s.start());
  }
  EXPECT_FALSE(is_file(lock_path()));
}

TEST_F(Instance, AnUnwritableLockStillLeavesTheServerListening) {
  // The lock's folder is a file: the lock cannot be written.
  write_file(join_path(root_, "Профиль"), "not a folder");
  InstanceServer s;
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(s.start());
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("TESSARO: lock file not written: ", 0), 0u) << out;
  EXPECT_TRUE(s.listening());
  EXPECT_FALSE(try_send("/m/a.ski"));
}

TEST_F(Instance, TheHandoffAtStartFollowsTheSetting) {
  InstanceServer s;
  ASSERT_TRUE(s.start());
  auto start = [&](std::vector<std::string> args) {
    ::testing::internal::CaptureStdout();
    auto done = std::async(std::launch::async, [args] { return hand_off_at_start(args); });
    auto got = poll_until(s, [&] { return done.wait_for(0ms) == std::future_status::ready; });
    const bool handed = done.get();
    return std::make_tuple(handed, got, ::testing::internal::GetCapturedStdout());
  };
  auto [handed, got, out] = start({"--flag", "/m/a.ski"});
  EXPECT_TRUE(handed);
  EXPECT_EQ(got.size(), 1u);
  EXPECT_EQ(out, "TESSARO: модель передана уже открытому окну — новый процесс закрыт.\n");

  std::tie(handed, got, out) = start({"-x"});
  EXPECT_FALSE(handed);
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(out, "");

  Settings off;
  off.single_window = false;
  ASSERT_EQ(off.save(), "");
  std::tie(handed, got, out) = start({"/m/a.ski"});
  EXPECT_FALSE(handed);
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(out, "");
  EXPECT_EQ(s.open_connections(), 0u);
}

}  // namespace
}  // namespace tessaro
