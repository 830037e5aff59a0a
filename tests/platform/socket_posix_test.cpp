// On POSIX every socket is non-blocking and close-on-exec, and listens on
// the loopback address only.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "platform/socket.h"

namespace tessaro {
namespace {

void expect_private_nonblocking(const Socket& s) {
  const int fd = int(s.native_handle());
  // The two flags are read by different commands: close-on-exec belongs to the descriptor
  // (F_GETFD), non-blocking mode to the open file status (F_GETFL).
  EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << fd;
  EXPECT_TRUE(::fcntl(fd, F_GETFL) & O_NONBLOCK) << fd;
}

TEST(PosixSocket, EverySocketIsNonBlockingAndCloseOnExecOnLoopbackOnly) {
  std::string error;
  Socket listener = Socket::listen_loopback(0, 8, error);
  ASSERT_TRUE(listener.valid()) << error;
  expect_private_nonblocking(listener);
  const int lfd = int(listener.native_handle());
  sockaddr_in a{};
  socklen_t len = sizeof a;
  ASSERT_EQ(::getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len), 0);
  // The address is stored in network byte order and INADDR_LOOPBACK is in host order, hence the
  // conversion.
  EXPECT_EQ(ntohl(a.sin_addr.s_addr), INADDR_LOOPBACK);

  Socket client = Socket::connect_loopback(listener.local_port(), 2000, error);
  ASSERT_TRUE(client.valid()) << error;
  expect_private_nonblocking(client);
  Socket server;
  // A non-blocking accept can run before the connection is queued, so it is retried up to 200
  // times, 5 ms apart, about one second.
  for (int i = 0; i < 200 && listener.accept(server, error) != NetStatus::done; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(server.valid()) << error;
  // Accepted sockets do not portably inherit the listener's flags, so this one needs its own
  // check.
  expect_private_nonblocking(server);
}

}  // namespace
}  // namespace tessaro
