// Loopback sockets on both platforms: the listener's port, a refused
// connection, data both ways without blocking, the peer's close, and the
// time limits of the waiting operations.
#include "platform/socket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace tessaro {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Accepts one connection, retrying while the connect is on its way.
Socket accept_one(Socket& listener) {
  Socket out;
  std::string error;
  // At most 200 tries with 5 ms between them, about one second. If none succeeds the expectation
  // fails and the caller gets an invalid socket.
  for (int i = 0; i < 200; ++i) {
    if (listener.accept(out, error) == NetStatus::done) break;
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(out.valid()) << error;
  return out;
}

TEST(LoopbackSocket, ConnectSendReceiveAndClose) {
  std::string error;
  Socket listener = Socket::listen_loopback(0, 8, error);
  ASSERT_TRUE(listener.valid()) << error;
  const int port = listener.local_port();
  EXPECT_GT(port, 0);
  Socket none;
  // Nobody has connected yet, so accept must return at once instead of waiting.
  EXPECT_EQ(listener.accept(none, error), NetStatus::would_block);

  Socket client = Socket::connect_loopback(port, 2000, error);
  ASSERT_TRUE(client.valid()) << error;
  Socket server = accept_one(listener);
  std::string got;
  EXPECT_EQ(server.recv_some(got, 16, error), NetStatus::would_block);

  ASSERT_TRUE(client.send_all("hello, Мир", 2000, error)) << error;
  // recv_some does not wait, so the bytes get a moment to arrive first.
  std::this_thread::sleep_for(20ms);
  // The limit of 5 takes only "hello"; the rest stays queued in the socket for the next call.
  EXPECT_EQ(server.recv_some(got, 5, error), NetStatus::done);
  EXPECT_EQ(got, "hello");
  EXPECT_EQ(server.recv_some(got, 64, error), NetStatus::done);
  // Received bytes are appended: got still holds "hello" and the second read adds the remainder,
  // so callers clear the string themselves if they want only new data.
  EXPECT_EQ(got, "hello, Мир");

  size_t sent = 0;
  EXPECT_EQ(server.send_some("OK", sent, error), NetStatus::done);
  EXPECT_EQ(sent, 2u);
  server.close();
  EXPECT_FALSE(server.valid());
  std::string reply;
  // Closing the server does not discard what it sent: the client first reads "OK" and only the
  // next read reports closed.
  EXPECT_EQ(client.recv_wait(reply, 8, 2000, error), NetStatus::done);
  EXPECT_EQ(reply, "OK");
  EXPECT_EQ(client.recv_wait(reply, 8, 2000, error), NetStatus::closed);
}

TEST(LoopbackSocket, RefusedAndTimedOutWaitsEndWithTheirErrors) {
  std::string error;
  int port = 0;
  {
    // Opening a listener and letting it go out of scope yields a port on which nothing listens any
    // more, so the connect below is refused.
    Socket gone = Socket::listen_loopback(0, 8, error);
    port = gone.local_port();
  }
  ASSERT_GT(port, 0);
  Socket refused = Socket::connect_loopback(port, 2000, error);
  EXPECT_FALSE(refused.valid());
  EXPECT_EQ(error.rfind("ConnectionRefusedError(", 0), 0u) << error;

  Socket listener = Socket::listen_loopback(0, 8, error);
  Socket client = Socket::connect_loopback(listener.local_port(), 2000, error);
  ASSERT_TRUE(client.valid()) << error;
  // The accepted end stays open and silent until the test ends; if it were closed, the wait would
  // end with closed and not with a timeout.
  Socket server = accept_one(listener);
  std::string got;
  const auto t0 = Clock::now();
  EXPECT_EQ(client.recv_wait(got, 8, 150, error), NetStatus::failed);
  const auto waited = Clock::now() - t0;
  EXPECT_EQ(error, "TimeoutError('timed out')");
  // The lower bound sits 10 ms under the 150 ms limit to allow for timer rounding; the upper one
  // leaves room for a slow machine.
  EXPECT_GE(waited, 140ms);
  EXPECT_LT(waited, 1500ms);
}

}  // namespace
}  // namespace tessaro
