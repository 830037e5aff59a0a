// One window for every double-click: a second launch with a model hands its
// path to the window that is already open, over a loopback TCP connection.
//
// The listening window writes `instance.lock` beside the settings file:
//   "<port> <process id> <secret>"     (no line ending)
// where the secret is 128 bits from the system's random source as 32
// lower-case hex digits; the file is readable by its owner only. A new
// launch reads the port and the secret and sends
//   "<INSTANCE_TOKEN> <secret> <absolute path>\n"
// and the window answers INSTANCE_ACK and closes the connection. A message
// whose token or secret is wrong gets no answer and opens nothing, so only a
// process that can read the user's own lock file can make the window open a
// path.
//
// The server never blocks: poll() runs once per frame on the window's thread,
// accepts what is waiting and reads what has arrived. What a stranger can
// hold is bounded: MAX_CONNECTIONS open connections (more are closed at
// once), each closed CONNECTION_TIMEOUT_MS after it was accepted unless its
// message is complete by then, and MAX_MESSAGE_BYTES per message.
//
// Nothing here raises to its callers and nothing here may stop a model from
// being shown: every failure means the caller opens a window of its own.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/socket.h"

namespace tessaro {

inline constexpr std::string_view INSTANCE_TOKEN = "QMVIEW1";  // seven ASCII characters
inline constexpr std::string_view INSTANCE_ACK = "OK";         // two ASCII bytes
inline constexpr int LISTEN_BACKLOG = 8;
inline constexpr size_t RECV_CHUNK = 4096;
// A message is complete when more than this many bytes have gathered.
inline constexpr size_t MAX_MESSAGE_BYTES = 65536;
inline constexpr int SEND_TIMEOUT_MS = 2000;   // connecting, and sending
inline constexpr int REPLY_TIMEOUT_MS = 3000;  // waiting for the reply
inline constexpr size_t MAX_REPLY_BYTES = 8;
inline constexpr size_t MAX_CONNECTIONS = 16;
inline constexpr int CONNECTION_TIMEOUT_MS = 5000;
// Connections taken from the listener in one poll, so that a client that
// reconnects without pause cannot hold the frame.
inline constexpr size_t MAX_ACCEPTS_PER_POLL = 64;
inline constexpr size_t SECRET_HEX_DIGITS = 32;

// ---- rules and formats (pure) ---------------------------------------------

// The model argument: the first argument that does not begin with "-";
// "" when there is none.
std::string model_argument(const std::vector<std::string>& args);

// `instance.lock` in the folder of config_path().
std::string lock_path();

// The lock file's text: port, blank, process id, blank, secret.
std::string format_lock(int port, uint64_t pid, std::string_view secret);
// The port a reader takes: the first blank-separated word as a decimal
// integer in 1..65535; 0 for anything else (empty, not a number, out of
// range).
int lock_port(std::string_view text);
// The secret: the third word of a lock of exactly three words when it is
// SECRET_HEX_DIGITS lower-case hex digits; "" otherwise.
std::string lock_secret(std::string_view text);
// True when the lock holds exactly three words and the second is `pid`:
// only then does the instance of that id own it.
bool lock_owned_by(std::string_view text, uint64_t pid);

// 16 random bytes as SECRET_HEX_DIGITS lower-case hex digits.
std::string secret_hex(std::string_view bytes16);

// The handoff message for an absolute path.
std::string handoff_message(std::string_view secret, std::string_view absolute_path);

// What a finished connection's bytes ask for. The bytes up to the first LF
// (all of them when there is none) are decoded as UTF-8 with invalid bytes
// dropped and trimmed of white space; they must begin with the token, a
// blank and `secret`, followed by the end or white space. The path is the
// rest, trimmed, and may be empty.
struct HandoffRequest {
  bool genuine = false;  // token and secret matched: acknowledge
  std::string path;      // "" opens nothing
};
HandoffRequest parse_message(std::string_view bytes, std::string_view secret);

// ---- sender -----------------------------------------------------------------

// Offers `path` (made absolute against the working folder) to the instance
// named in the lock file: true only when it acknowledged. Waits at most
// SEND_TIMEOUT_MS to connect, as long again to send, and REPLY_TIMEOUT_MS for
// the reply. A missing or unreadable lock, a lock without a secret, a
// refused or reset connection, a time-out or a message longer than
// MAX_MESSAGE_BYTES all give false. Never raises.
bool try_send(const std::string& path);

// The handoff at program start: with a model argument and `single_window`
// on in freshly loaded settings, offers it with try_send. When the running
// window took it, prints
//   "TESSARO: модель передана уже открытому окну — новый процесс закрыт."
// and returns true: the caller exits without a window. Any failure prints
//   "TESSARO: проверка одного экземпляра пропущена: <error>"
// and returns false.
bool hand_off_at_start(const std::vector<std::string>& args);

// ---- receiver ----------------------------------------------------------------

class InstanceServer {
 public:
  using Clock = std::chrono::steady_clock;

  InstanceServer() = default;
  // Stops the server (see stop()).
  ~InstanceServer();
  InstanceServer(const InstanceServer&) = delete;
  InstanceServer& operator=(const InstanceServer&) = delete;

  // Listens on 127.0.0.1 on a port chosen by the system and writes the lock
  // file (port, process id, a fresh secret), replacing what was there.
  // False, with "TESSARO: single-instance server did not start: <error>"
  // printed, when no listener could be made; a lock file that cannot be
  // written prints "TESSARO: lock file not written: <error>" and still
  // returns true (the server runs, but no launch can find it).
  bool start();

  // Accepts waiting connections and reads what has arrived, never blocking;
  // answers and closes the connections whose message is complete, closes
  // those older than CONNECTION_TIMEOUT_MS without reply. Returns the paths
  // received, in the order their connections were accepted. Empty when not
  // listening.
  std::vector<std::string> poll();
  // The same at a given time (tests step the clock).
  std::vector<std::string> poll(Clock::time_point now);

  // Closes every connection and the listener, then deletes the lock file if
  // it is this process's own (three words, the second this process's id).
  // Safe to call more than once.
  void stop();

  bool listening() const { return listener_.valid(); }
  int port() const { return port_; }
  size_t open_connections() const { return conns_.size(); }

 private:
  struct Connection {
    Socket socket;
    std::string buffer;
    Clock::time_point deadline;
  };

  Socket listener_;
  std::vector<Connection> conns_;
  std::string secret_;
  std::string lock_path_;
  int port_ = 0;
};

}  // namespace tessaro
