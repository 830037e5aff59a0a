// One window for every launch, with real programs under one display: a
// second launch hands its model to the window already open and exits, a
// crashed window's lock does not stop the next launch, the setting turns it
// all off, and a local stranger gets nothing while the frames keep coming.
// Every test points both programs at one profile folder of its own, so no
// two tests share a lock file.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "app/windowed/harness.h"
#include "platform/env_set.h"
#include "platform/fs.h"
#include "platform/lookup.h"
#include "platform/socket.h"
#include "settings.h"
#include "single_instance.h"
#include "support/demo_writer.h"

namespace tessaro::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const char* HANDED_OVER = "TESSARO: модель передана уже открытому окну — новый процесс закрыт.";

// A profile folder for the programs of one test.
struct Profile {
  std::string appdata = fixture_dir() + "/Роуминг";
  std::string lock() const { return join_path(join_path(appdata, "tessaro"), "instance.lock"); }
  std::string lock_text() const { return is_file(lock()) ? read_file(lock()) : std::string(); }
  ViewerRun run() const { return ViewerRun().set("APPDATA", appdata).no_screenshot(); }
};

bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// The first line a command prints with the test's display, without its line end.
std::string x_output(const Session& s, const std::string& command) {
  const std::string cmd = "DISPLAY=" + s.display + " " + command + " 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
  char buf[256] = {0};
  if (!p || !fgets(buf, sizeof buf, p.get())) return {};
  std::string out = buf;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// The window's pixels as a digest, read from the X server.
std::string window_digest(const Session& s) {
  const std::string cmd =
      "DISPLAY=" + s.display + " import -window " + s.window + " rgb:- 2>/dev/null | md5sum";
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
  char buf[128] = {0};
  if (!p || !fgets(buf, sizeof buf, p.get())) return {};
  return buf;
}

// A raw client of the window's listener, as a hostile local program would be.
Socket connect_raw(int port) {
  std::string error;
  Socket c = Socket::connect_loopback(port, 2000, error);
  EXPECT_TRUE(c.valid()) << error;
  return c;
}

void send_raw(Socket& c, const std::string& bytes) {
  std::string error;
  EXPECT_TRUE(c.send_all(bytes, 2000, error)) << error;
}

// The reply before the window closed the connection; "<open>" when it is
// still open after `ms`.
std::string reply_of(Socket& c, int ms = 3000) {
  std::string got, error;
  for (;;) {
    const NetStatus st = c.recv_wait(got, 64, ms, error);
    if (st == NetStatus::closed) return got;
    if (st == NetStatus::failed) return starts_with(error, "TimeoutError") ? "<open>" : got;
  }
}

std::string not_loaded(const std::string& path) { return "TESSARO: не загружено '" + path + "'"; }

bool has_line_starting(const ViewerResult& r, const std::string& prefix) {
  return !r.line_starting(prefix).empty();
}

TEST(OneWindow, ASecondLaunchHandsItsModelToTheOpenWindowAndExits) {
  const Profile p;
  const std::string ski = write_demo(fixture_dir());
  ViewerResult second;
  std::string lock_while_open, focus_before, focus_after, window;
  double seconds = 0;
  ViewerResult first = run_viewer(p.run().interact([&](const Session& s) {
    lock_while_open = p.lock_text();
    // The keyboard focus on the root window, so that the raise shows.
    const std::string root = x_output(s, "xdotool search --maxdepth 0 --name ''");
    s.xdo("windowfocus " + root);
    focus_before = x_output(s, "xdotool getwindowfocus");
    const auto t0 = Clock::now();
    second = run_viewer(p.run().model(ski));
    seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    s.pause(600);
    focus_after = x_output(s, "xdotool getwindowfocus");
    window = s.window;
  }));
  EXPECT_EQ(second.exit_code, 0) << second.all_lines();
  EXPECT_TRUE(second.has_line(HANDED_OVER)) << second.all_lines();
  EXPECT_FALSE(has_line_starting(second, "TESSARO_SELFTEST: отрисовано")) << "no window of its own";
  EXPECT_LT(seconds, 5.0);

  EXPECT_EQ(first.exit_code, 0) << first.all_lines();
  EXPECT_NE(first.line_starting("TESSARO_SELFTEST: камера").find(" модель=demo "), std::string::npos)
      << first.all_lines();
  EXPECT_GT(lock_port(lock_while_open), 0) << lock_while_open;
  EXPECT_EQ(lock_secret(lock_while_open).size(), 32u) << lock_while_open;
  EXPECT_FALSE(is_file(p.lock())) << "the window deletes its lock at exit";
  EXPECT_NE(focus_before, window);
  EXPECT_EQ(focus_after, window) << "the window takes the focus";
}

TEST(OneWindow, ALockLeftByAKilledWindowIsRefusedAndReplaced) {
  const Profile p;
  std::string stale;
  ViewerResult killed = run_viewer(p.run().interact([&](const Session&) {
    stale = p.lock_text();
    // The lock's second word is the window's process id.
    const size_t blank = stale.find(' ');
    ASSERT_NE(blank, std::string::npos) << stale;
    ::kill(pid_t(std::stoll(stale.substr(blank + 1))), SIGKILL);
  }));
  EXPECT_EQ(killed.exit_code, -1);
  ASSERT_EQ(p.lock_text(), stale) << "a crashed window leaves its lock";

  const std::string ski = write_demo(fixture_dir());
  std::string fresh;
  const auto t0 = Clock::now();
  ViewerResult next = run_viewer(p.run().model(ski).interact([&](const Session&) { fresh = p.lock_text(); }));
  EXPECT_FALSE(next.has_line(HANDED_OVER)) << next.all_lines();
  EXPECT_TRUE(has_line_starting(next, "TESSARO_SELFTEST: отрисовано")) << next.all_lines();
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - t0).count(), 60.0);
  EXPECT_GT(lock_port(fresh), 0) << fresh;
  EXPECT_NE(lock_port(fresh), lock_port(stale));
  EXPECT_NE(lock_secret(fresh), lock_secret(stale));
  EXPECT_FALSE(is_file(p.lock()));
}

TEST(OneWindow, WithSingleWindowOffThereIsNoHandoffAndNoListener) {
  const Profile p;
  Settings off;
  off.single_window = false;
  ASSERT_EQ(off.save_to(join_path(join_path(p.appdata, "tessaro"), "settings.json")), "");
  // A listener of this test under the lock: a launch that tried the
  // handoff would reach it, and a window that listened would replace it.
  ScopedEnv appdata("APPDATA", p.appdata);
  InstanceServer bait;
  ASSERT_TRUE(bait.start());
  const std::string lock = p.lock_text();
  std::atomic<bool> done{false};
  std::vector<std::string> received;
  std::thread poller([&] {
    while (!done) {
      for (std::string& path : bait.poll()) received.push_back(std::move(path));
      std::this_thread::sleep_for(5ms);
    }
  });
  const std::string ski = write_demo(fixture_dir());
  ViewerResult r = run_viewer(p.run().model(ski).run_frames(3));
  done = true;
  poller.join();
  EXPECT_EQ(r.exit_code, 0) << r.all_lines();
  EXPECT_FALSE(r.has_line(HANDED_OVER)) << r.all_lines();
  EXPECT_TRUE(r.has_line("TESSARO_SELFTEST: отрисовано 3 кадров без ошибок.")) << r.all_lines();
  EXPECT_TRUE(received.empty());
  EXPECT_EQ(p.lock_text(), lock);
}

TEST(OneWindow, StrangersGetNothingAndSplitOrSimultaneousMessagesWork) {
  const Profile p;
  const std::string ski = write_demo(fixture_dir());
  std::vector<std::pair<std::string, std::string>> replies;  // what was sent, the reply
  std::string split_before_lf;
  ViewerResult r = run_viewer(p.run().interact([&](const Session& s) {
    const std::string lock = p.lock_text();
    const int port = lock_port(lock);
    const std::string secret = lock_secret(lock);
    const std::string token(INSTANCE_TOKEN);
    const std::pair<std::string, std::string> cases[] = {
        {"wrong token", "QMVIEW9 " + secret + " /x/token.ski\n"},
        {"wrong secret", token + " " + std::string(32, 'e') + " /x/secret.ski\n"},
        {"no secret", token + " /x/bare.ski\n"},
        {"empty path", token + " " + secret + " \n"},
        {"70000 bytes", std::string(70000, 'x')},
    };
    for (const auto& [what, bytes] : cases) {
      Socket c = connect_raw(port);
      send_raw(c, bytes);
      replies.emplace_back(what, reply_of(c));
    }

    // One message over several frames: held until its line feed comes.
    Socket split = connect_raw(port);
    send_raw(split, token + " " + secret + " /x/pa");
    split_before_lf = reply_of(split, 300);
    send_raw(split, "rt.ski\n");
    replies.emplace_back("split", reply_of(split));

    // Two launches whose messages complete in the same frame.
    Socket a = connect_raw(port), b = connect_raw(port);
    s.pause(100);
    const std::string ma = handoff_message(secret, "/x/first.ski"), mb = handoff_message(secret, ski);
    std::string error;
    size_t sent = 0;
    a.send_some(ma, sent, error);
    b.send_some(mb, sent, error);
    replies.emplace_back("first of two", reply_of(a));
    replies.emplace_back("second of two", reply_of(b));
    s.pause(500);
  }));
  EXPECT_EQ(r.exit_code, 0) << r.all_lines();
  const std::vector<std::pair<std::string, std::string>> want = {
      {"wrong token", ""}, {"wrong secret", ""}, {"no secret", ""},      {"empty path", "OK"},
      {"70000 bytes", ""}, {"split", "OK"},      {"first of two", "OK"}, {"second of two", "OK"},
  };
  EXPECT_EQ(replies, want);
  EXPECT_EQ(split_before_lf, "<open>");
  for (const char* path : {"/x/token.ski", "/x/secret.ski", "/x/bare.ski", "/x/first.ski"})
    EXPECT_FALSE(has_line_starting(r, not_loaded(path))) << path << "\n" << r.all_lines();
  EXPECT_TRUE(has_line_starting(r, not_loaded("/x/part.ski"))) << r.all_lines();
  EXPECT_NE(r.line_starting("TESSARO_SELFTEST: камера").find(" модель=demo "), std::string::npos)
      << r.all_lines();
}

TEST(OneWindow, AThousandSilentConnectionsNeitherStopTheFramesNorALaterHandoff) {
  // The stranger's sockets and this process's own.
  rlimit lim{};
  getrlimit(RLIMIT_NOFILE, &lim);
  if (lim.rlim_cur < 1400 && lim.rlim_max >= 1400) {
    lim.rlim_cur = 1400;
    setrlimit(RLIMIT_NOFILE, &lim);
  }
  const Profile p;
  const std::string ski = write_demo(fixture_dir());
  ViewerResult later;
  std::vector<std::string> digests;
  size_t connected = 0, answered = 0;
  ViewerResult r = run_viewer(p.run().interact([&](const Session& s) {
    const int port = lock_port(p.lock_text());
    ASSERT_GT(port, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<int> fds;
    const auto t0 = Clock::now();
    for (int i = 0; i < 1000; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      if (fd < 0) break;
      ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
      fds.push_back(fd);
    }
    EXPECT_EQ(fds.size(), 1000u);
    // The window keeps drawing (the cube turns) while they are open.
    for (int k = 0; k < 3; ++k) {
      digests.push_back(window_digest(s));
      s.pause(400);
    }
    // The connects the listener's backlog has not taken by now are given up.
    std::this_thread::sleep_until(t0 + 1500ms);
    std::vector<int> open;
    for (int fd : fds) {
      pollfd q{fd, POLLOUT, 0};
      int err = 0;
      socklen_t len = sizeof err;
      if (::poll(&q, 1, 0) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0)
        open.push_back(fd);
      else
        ::close(fd);
    }
    connected = open.size();
    // Each held connection is dropped five seconds after it was accepted.
    std::this_thread::sleep_until(t0 + 7000ms);
    digests.push_back(window_digest(s));
    later = run_viewer(p.run().model(ski));
    for (int fd : open) {
      char c;
      answered += ::recv(fd, &c, 1, MSG_DONTWAIT) > 0;
      ::close(fd);
    }
    s.pause(500);
  }));
  EXPECT_EQ(r.exit_code, 0) << r.all_lines();
  EXPECT_GE(connected, MAX_CONNECTIONS);
  EXPECT_EQ(answered, 0u);
  ASSERT_EQ(digests.size(), 4u);
  for (size_t i = 1; i < digests.size(); ++i) {
    EXPECT_FALSE(digests[i].empty());
    EXPECT_NE(digests[i], digests[i - 1]) << "the frames stopped during the flood";
  }
  EXPECT_TRUE(later.has_line(HANDED_OVER)) << later.all_lines();
  EXPECT_EQ(later.exit_code, 0);
  EXPECT_NE(r.line_starting("TESSARO_SELFTEST: камера").find(" модель=demo "), std::string::npos)
      << r.all_lines();
}

}  // namespace
}  // namespace tessaro::testing
