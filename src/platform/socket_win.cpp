/*
 * Provides the Winsock side of Socket, which keeps a SOCKET in an intptr_t with -1 for none.
 * new_socket starts Winsock on first use and returns a handle that is already non-blocking;
 * listen_loopback and connect_loopback wrap it in a Socket, so their later error returns close it.
 * recv_some and send_some make one attempt each, while recv_wait and send_all repeat them with
 * select waits in between, up to a deadline set at entry. Error codes come from WSAGetLastError
 * and have to be fetched before another Winsock call replaces them.
 */
#ifdef _WIN32
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

#include <chrono>
#include <string>

#include "platform/socket.h"

#ifndef WSA_FLAG_NO_HANDLE_INHERIT
#define WSA_FLAG_NO_HANDLE_INHERIT 0x80
#endif

namespace tessaro {

namespace {

using Clock = std::chrono::steady_clock;

const char* kind_of(int e) {
  switch (e) {
    case WSAECONNREFUSED:
      return "ConnectionRefusedError";
    case WSAECONNRESET:
      return "ConnectionResetError";
    case WSAECONNABORTED:
      return "ConnectionAbortedError";
    case WSAETIMEDOUT:
      return "TimeoutError";
    case WSAEACCES:
      return "PermissionError";
    default:
      return "OSError";
  }
}

std::string describe(int e) {
  wchar_t* buf = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      DWORD(e), 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string msg;
  if (n > 0 && buf) {
    // The first call measures the UTF-8 length and the second fills msg. n leaves out the
    // terminating NUL, so msg gets none.
    const int len = WideCharToMultiByte(CP_UTF8, 0, buf, int(n), nullptr, 0, nullptr, nullptr);
    msg.resize(size_t(len > 0 ? len : 0));
    if (len > 0) WideCharToMultiByte(CP_UTF8, 0, buf, int(n), msg.data(), len, nullptr, nullptr);
  }
  if (buf) LocalFree(buf);
  // The system's messages end in a full stop and a line break.
  while (!msg.empty() && (msg.back() == '\n' || msg.back() == '\r' || msg.back() == ' ' || msg.back() == '.'))
    msg.pop_back();
  if (msg.empty()) msg = "error " + std::to_string(e);
  std::string quoted;
  for (char c : msg) {
    if (c == '\'' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return std::string(kind_of(e)) + "(" + std::to_string(e) + ", '" + quoted + "')";
}

std::string last_error() { return describe(WSAGetLastError()); }
std::string timed_out() { return "TimeoutError('timed out')"; }

// Winsock started once for the process; the error of a failed start.
int net_started() {
  // A function-local static is initialised once, even when several threads call, so WSAStartup
  // runs a single time and a failed start gives later callers the same code.
  static const int status = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data);
  }();
  return status;
}

sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(u_short(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

bool make_private_nonblocking(SOCKET s) {
  // Programs the viewer starts (the folder picker, explorer) must not
  // inherit the listener or a connection.
  SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  u_long on = 1;
  return ioctlsocket(s, FIONBIO, &on) == 0;
}

SOCKET new_socket(std::string& error) {
  // WSAStartup returns its error code directly, so this code goes to describe without a call to
  // WSAGetLastError.
  if (const int e = net_started()) {
    error = describe(e);
    return INVALID_SOCKET;
  }
  SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  // Windows 7 before its first service pack does not know the flag.
  if (s == INVALID_SOCKET) s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, 0);
  if (s == INVALID_SOCKET) {
    error = last_error();
    return INVALID_SOCKET;
  }
  if (!make_private_nonblocking(s)) {
    // Read before closesocket, which may replace the thread's last error.
    error = last_error();
    closesocket(s);
    return INVALID_SOCKET;
  }
  return s;
}

// Splits the time left into whole seconds and the rest: 1500000 microseconds give 1 and 500000. A
// deadline already past becomes zero, with which select checks once and returns.
timeval left_of(Clock::time_point until) {
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(until - Clock::now()).count();
  if (us < 0) us = 0;
  timeval tv;
  tv.tv_sec = long(us / 1000000);
  tv.tv_usec = long(us % 1000000);
  return tv;
}

// select() on one socket until the deadline: 1 ready, 0 timed out, -1 error.
// For writing, a failed connect shows up in the exception set, which also
// counts as ready (the caller reads SO_ERROR).
int wait_for(SOCKET s, bool write, Clock::time_point until) {
  fd_set rw, ex;
  FD_ZERO(&rw);
  FD_ZERO(&ex);
  FD_SET(s, &rw);
  FD_SET(s, &ex);
  timeval tv = left_of(until);
  // Winsock ignores the first argument. rw serves as the read set or the write set, and a socket
  // found in both it and ex makes r 2, hence the folding to 1.
  const int r = select(0, write ? nullptr : &rw, write ? &rw : nullptr, &ex, &tv);
  return r == SOCKET_ERROR ? -1 : (r > 0 ? 1 : 0);
}

SOCKET raw(intptr_t h) { return static_cast<SOCKET>(h); }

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

// SOCKET is unsigned, so the test is for the one value -1, which is what INVALID_SOCKET becomes as
// an intptr_t, and not for the sign.
bool Socket::valid() const { return handle_ != -1; }

void Socket::close() {
  if (handle_ != -1) closesocket(raw(handle_));
  handle_ = -1;
}

Socket Socket::listen_loopback(int port, int backlog, std::string& error) {
  SOCKET fd = new_socket(error);
  if (fd == INVALID_SOCKET) return {};
  Socket s(static_cast<intptr_t>(fd));
  // Without it another program could bind the same port and take our
  // connections.
  BOOL on = TRUE;
  // Has to come before bind, which is where the exclusive claim takes effect.
  setsockopt(fd, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
  const sockaddr_in a = loopback(port);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || listen(fd, backlog) != 0) {
    error = last_error();
    return {};
  }
  return s;
}

Socket Socket::connect_loopback(int port, int timeout_ms, std::string& error) {
  const auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
  SOCKET fd = new_socket(error);
  if (fd == INVALID_SOCKET) return {};
  Socket s(static_cast<intptr_t>(fd));
  const sockaddr_in a = loopback(port);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) return s;
  const int e = WSAGetLastError();
  // WSAEWOULDBLOCK is Winsock's normal answer to a non-blocking connect that is still under way;
  // codes other than these two end the attempt.
  if (e != WSAEWOULDBLOCK && e != WSAEINPROGRESS) {
    error = describe(e);
    return {};
  }
  const int r = wait_for(fd, true, until);
  if (r <= 0) {
    error = r == 0 ? timed_out() : last_error();
    return {};
  }
  int so_error = 0;
  int len = sizeof so_error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&so_error), &len) != 0)
    so_error = WSAGetLastError();
  if (so_error != 0) {
    error = describe(so_error);
    return {};
  }
  return s;
}

// For a listener opened on port 0 this is how the port picked by the system becomes known. ntohs
// turns it back into host byte order.
int Socket::local_port() const {
  sockaddr_in a{};
  int len = sizeof a;
  if (!valid() || getsockname(raw(handle_), reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  return ntohs(a.sin_port);
}

NetStatus Socket::accept(Socket& out, std::string& error) {
  SOCKET fd = ::accept(raw(handle_), nullptr, nullptr);
  if (fd == INVALID_SOCKET) {
    const int e = WSAGetLastError();
    if (e == WSAEWOULDBLOCK) return NetStatus::would_block;
    error = describe(e);
    return NetStatus::failed;
  }
  // A local Socket holds the connection first: if the set-up fails, the connection is closed on
  // return and out keeps what it had.
  Socket s(static_cast<intptr_t>(fd));
  if (!make_private_nonblocking(fd)) {
    error = last_error();
    return NetStatus::failed;
  }
  out = std::move(s);
  return NetStatus::done;
}

NetStatus Socket::recv_some(std::string& out, size_t max_bytes, std::string& error) {
  if (max_bytes == 0) return NetStatus::done;
  const size_t old = out.size();
  out.resize(old + max_bytes);
  const int n = ::recv(raw(handle_), out.data() + old, int(max_bytes), 0);
  if (n > 0) {
    out.resize(old + size_t(n));
    return NetStatus::done;
  }
  // Cuts off the space grown for recv, so out is unchanged when no bytes came.
  out.resize(old);
  if (n == 0) return NetStatus::closed;
  const int e = WSAGetLastError();
  if (e == WSAEWOULDBLOCK) return NetStatus::would_block;
  error = describe(e);
  return NetStatus::failed;
}

NetStatus Socket::recv_wait(std::string& out, size_t max_bytes, int timeout_ms, std::string& error) {
  // The first try comes before any wait, so data already there is returned even with a timeout of
  // 0. When select reports the socket ready, recv_some runs again and tells bytes, end of stream
  // and error apart.
  const auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const NetStatus st = recv_some(out, max_bytes, error);
    if (st != NetStatus::would_block) return st;
    const int r = wait_for(raw(handle_), false, until);
    if (r <= 0) {
      error = r == 0 ? timed_out() : last_error();
      return NetStatus::failed;
    }
  }
}

// done may cover just part of bytes. sent stays 0 on would_block and failed, so send_all can drop
// that many bytes without a separate case.
NetStatus Socket::send_some(std::string_view bytes, size_t& sent, std::string& error) {
  sent = 0;
  const int n = ::send(raw(handle_), bytes.data(), int(bytes.size()), 0);
  if (n >= 0) {
    sent = size_t(n);
    return NetStatus::done;
  }
  const int e = WSAGetLastError();
  if (e == WSAEWOULDBLOCK) return NetStatus::would_block;
  error = describe(e);
  return NetStatus::failed;
}

// Empty input returns true without touching the socket. After a false return some of the bytes may
// already have gone out, and their number is not reported.
bool Socket::send_all(std::string_view bytes, int timeout_ms, std::string& error) {
  const auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!bytes.empty()) {
    size_t sent = 0;
    if (send_some(bytes, sent, error) == NetStatus::failed) return false;
    bytes.remove_prefix(sent);
    if (bytes.empty()) break;
    const int r = wait_for(raw(handle_), true, until);
    if (r <= 0) {
      error = r == 0 ? timed_out() : last_error();
      return false;
    }
  }
  return true;
}

}  // namespace tessaro
#endif
