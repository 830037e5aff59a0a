/*
 * Carries loopback TCP traffic through Socket, whose one piece of state is a descriptor, closed by
 * the object that holds it. listen_loopback and connect_loopback create that descriptor, and
 * accept fills a second Socket with a new one. Bytes then move through recv_some and send_some,
 * which do not sleep and turn errno into a NetStatus; recv_wait and send_all loop over them and
 * sleep in wait_for between tries. A timed call fixes its deadline on the steady clock at entry,
 * so its retries share one time budget.
 */
#ifndef _WIN32
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/socket.h"

namespace tessaro {

namespace {

using Clock = std::chrono::steady_clock;

const char* kind_of(int e) {
  switch (e) {
    case ECONNREFUSED:
      return "ConnectionRefusedError";
    case ECONNRESET:
      return "ConnectionResetError";
    case ECONNABORTED:
      return "ConnectionAbortedError";
    case EPIPE:
      return "BrokenPipeError";
    case ETIMEDOUT:
      return "TimeoutError";
    case EACCES:
    case EPERM:
      return "PermissionError";
    default:
      return "OSError";
  }
}

// Quotes and backslashes in the message get a backslash, so the text stays one quoted field: can't
// becomes 'can\'t'.
std::string describe(int e) {
  std::string msg = std::strerror(e);
  std::string quoted;
  for (char c : msg) {
    if (c == '\'' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return std::string(kind_of(e)) + "(" + std::to_string(e) + ", '" + quoted + "')";
}

std::string timed_out() { return "TimeoutError('timed out')"; }

sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

int new_socket() { return ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0); }

// Rounds down, so 250.7 ms left gives 250. A deadline already past gives 0, which makes poll
// return at once; a negative value would make it wait without limit.
int ms_left(Clock::time_point until) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
  return left > 0 ? int(left) : 0;
}

// Waits for `events` on fd until the deadline: 1 ready, 0 timed out, -1 error.
int wait_for(int fd, short events, Clock::time_point until) {
  for (;;) {
    // poll reports errors and hang-ups without being asked, so a broken connection counts as ready
    // and the caller's next call finds the cause.
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, ms_left(until));
    // A signal cut the wait short; the next round works out the remaining time again, so
    // interruptions do not extend the deadline.
    if (r < 0 && errno == EINTR) continue;
    return r < 0 ? -1 : r;
  }
}

}  // namespace

Socket::~Socket() { close(); }

Socket::Socket(Socket&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

bool Socket::valid() const { return handle_ >= 0; }

void Socket::close() {
  if (handle_ >= 0) ::close(int(handle_));
  handle_ = -1;
}

Socket Socket::listen_loopback(int port, int backlog, std::string& error) {
  Socket s(new_socket());
  if (!s.valid()) {
    error = describe(errno);
    return {};
  }
  const sockaddr_in a = loopback(port);
  if (::bind(int(s.handle_), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(int(s.handle_), backlog) != 0) {
    // errno is read before s is destroyed on return, since closing the descriptor could overwrite
    // it.
    error = describe(errno);
    return {};
  }
  return s;
}

Socket Socket::connect_loopback(int port, int timeout_ms, std::string& error) {
  const auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
  Socket s(new_socket());
  if (!s.valid()) {
    error = describe(errno);
    return {};
  }
  const int fd = int(s.handle_);
  const sockaddr_in a = loopback(port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) return s;
  // A non-blocking connect normally reports EINPROGRESS. After EINTR the attempt also goes on in
  // the background, so both cases wait for the outcome below.
  if (errno != EINPROGRESS && errno != EINTR) {
    error = describe(errno);
    return {};
  }
  const int r = wait_for(fd, POLLOUT, until);
  if (r <= 0) {
    error = r == 0 ? timed_out() : describe(errno);
    return {};
  }
  // Writable means that the attempt has ended, not that it succeeded; SO_ERROR holds the result, 0
  // for a made connection.
  int so_error = 0;
  socklen_t len = sizeof so_error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &len) != 0) so_error = errno;
  if (so_error != 0) {
    error = describe(so_error);
    return {};
  }
  return s;
}

int Socket::local_port() const {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (!valid() || ::getsockname(int(handle_), reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  return ntohs(a.sin_port);
}

NetStatus Socket::accept(Socket& out, std::string& error) {
  for (;;) {
    // Linux does not pass the listener's non-blocking flag on to accepted sockets, so both flags
    // are set in the same call.
    const int fd = ::accept4(int(handle_), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      out = Socket(fd);
      return NetStatus::done;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return NetStatus::would_block;
    error = describe(errno);
    return NetStatus::failed;
  }
}

NetStatus Socket::recv_some(std::string& out, size_t max_bytes, std::string& error) {
  // A zero-length recv returns 0, which would be mistaken below for the peer closing.
  if (max_bytes == 0) return NetStatus::done;
  const size_t old = out.size();
  out.resize(old + max_bytes);
  for (;;) {
    const ssize_t n = ::recv(int(handle_), out.data() + old, max_bytes, 0);
    if (n > 0) {
      out.resize(old + size_t(n));
      return NetStatus::done;
    }
    // Nothing arrived, so the space added for recv is taken back and out keeps its old content.
    out.resize(old);
    if (n == 0) return NetStatus::closed;
    if (errno == EINTR) {
      out.resize(old + max_bytes);
      continue;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) return NetStatus::would_block;
    error = describe(errno);
    return NetStatus::failed;
  }
}

NetStatus Socket::recv_wait(std::string& out, size_t max_bytes, int timeout_ms, std::string& error) {
  const auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const NetStatus st = recv_some(out, max_bytes, error);
    if (st != NetStatus::would_block) return st;
    const int r = wait_for(int(handle_), POLLIN, until);
    if (r <= 0) {
      error = r == 0 ? timed_out() : describe(errno);
      return NetStatus::failed;
    }
  }
}

NetStatus Socket::send_some(std::string_view bytes, size_t& sent, std::string& error) {
  sent = 0;
  for (;;) {
    // MSG_NOSIGNAL: a peer that has gone away is an error, not a SIGPIPE.
    const ssize_t n = ::send(int(handle_), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n >= 0) {
      sent = size_t(n);
      return NetStatus::done;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return NetStatus::would_block;
    error = describe(errno);
    return NetStatus::failed;
  }
}

bool Socket::send_all(std::string_view bytes, int timeout_ms, std::string& error) {
  const auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!bytes.empty()) {
    size_t sent = 0;
    const NetStatus st = send_some(bytes, sent, error);
    if (st == NetStatus::failed) return false;
    // With 100 bytes to send and 60 taken, 40 remain and the loop waits for room. After
    // would_block, sent is 0 and this changes nothing.
    bytes.remove_prefix(sent);
    if (bytes.empty()) break;
    const int r = wait_for(int(handle_), POLLOUT, until);
    if (r <= 0) {
      error = r == 0 ? timed_out() : describe(errno);
      return false;
    }
  }
  return true;
}

}  // namespace tessaro
#endif
