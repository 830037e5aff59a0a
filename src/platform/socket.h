// TCP sockets on the loopback interface (127.0.0.1 only), for the handoff
// between two launches of the viewer. POSIX sockets and Winsock behind one
// small interface (socket_posix.cpp, socket_win.cpp).
//
// Every socket made here is non-blocking and is not inherited by programs
// the process starts (close-on-exec, no handle inheritance). The waiting
// operations (connect, send_all, recv_wait) wait with poll/select up to
// their time limit and never longer. Nothing here raises: failures come back
// as a status and a one-line description in the form
//   ConnectionRefusedError(111, 'Connection refused')
// (the error's kind, the platform's code and its message).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tessaro {

enum class NetStatus {
  done,         // the operation moved bytes (or accepted, or connected)
  would_block,  // nothing available yet; try again later
  closed,       // the peer closed the connection (receive only)
  failed,       // an error; see the description
};

class Socket {
 public:
  Socket() = default;
  ~Socket();
  Socket(Socket&& other) noexcept;
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  bool valid() const;
  // Closes the socket (errors ignored); a closed socket is no longer valid.
  void close();

  // A listening socket bound to 127.0.0.1 on `port` (0: a port chosen by the
  // system), with the given backlog. On Windows the port is taken
  // exclusively, so no other process can bind it too. Invalid on failure.
  static Socket listen_loopback(int port, int backlog, std::string& error);
  // A connection to 127.0.0.1:`port`, waiting at most `timeout_ms` for it to
  // be made. Invalid on failure (refused, timed out, ...).
  static Socket connect_loopback(int port, int timeout_ms, std::string& error);

  // The descriptor (POSIX) or SOCKET (Windows); -1 when not valid.
  intptr_t native_handle() const { return handle_; }

  // The local port of a bound socket; 0 when it has none.
  int local_port() const;

  // Takes one pending connection of a listening socket into `out`:
  // done, would_block when none is waiting, failed on an error.
  NetStatus accept(Socket& out, std::string& error);

  // Appends up to `max_bytes` that have arrived to `out` without waiting:
  // done (at least one byte), would_block, closed or failed.
  NetStatus recv_some(std::string& out, size_t max_bytes, std::string& error);
  // As recv_some, but waits at most `timeout_ms` for the first byte;
  // failed with a TimeoutError when none came.
  NetStatus recv_wait(std::string& out, size_t max_bytes, int timeout_ms, std::string& error);

  // Sends what fits without waiting; `sent` is the number of bytes taken.
  NetStatus send_some(std::string_view bytes, size_t& sent, std::string& error);
  // Sends all of `bytes`, waiting at most `timeout_ms` in all.
  bool send_all(std::string_view bytes, int timeout_ms, std::string& error);

 private:
  explicit Socket(intptr_t handle) : handle_(handle) {}
  intptr_t handle_ = -1;
};

}  // namespace tessaro
