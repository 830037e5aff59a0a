// The single-instance handoff.
//
// Sections:
//   helpers          trimming, UTF-8 cleaning, the lock file read
//   rules, formats   model_argument, the lock file, the message
//   sender           try_send, hand_off_at_start
//   receiver         InstanceServer
#include "single_instance.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "formats/repr.h"
#include "platform/console.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "settings.h"

namespace tessaro {

namespace {

// ---- helpers -------------------------------------------------------------------

// A lock file is a few dozen bytes; a larger file is not ours and is not read.
constexpr std::uintmax_t MAX_LOCK_BYTES = 1024;

// A fixed ASCII set, independent of the locale. Bytes of multi-byte UTF-8 characters never match,
// so trimming cannot cut into one.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// The words are views into `s`, which must outlive them. Runs of blanks give no empty words: " 80
// 12 " yields "80" and "12".
std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && is_space(s[i])) ++i;
    const size_t start = i;
    while (i < s.size() && !is_space(s[i])) ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

// The bytes with every byte that is not part of a well-formed UTF-8 sequence
// (overlong forms, surrogates and code points above U+10FFFF included)
// dropped.
std::string valid_utf8(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  size_t i = 0;
  while (i < in.size()) {
    const auto b0 = static_cast<unsigned char>(in[i]);
    // Stays 0 for bytes that cannot start a sequence (0x80 to 0xC1 and 0xF5 up), which fails the
    // check below.
    size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 < 0x80) {
      len = 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
      len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      len = 3;
      // These narrowed bounds apply to the second byte only. E0 80 80 would be an overlong form
      // and ED A0 80 a surrogate; likewise F0 needs at least 90, and F4 at most 8F to stay within
      // U+10FFFF.
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      len = 4;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    }
    bool ok = len > 0 && i + len <= in.size();
    for (size_t k = 1; ok && k < len; ++k) {
      const auto b = static_cast<unsigned char>(in[i + k]);
      ok = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
    }
    if (ok) {
      out.append(in.substr(i, len));
      i += len;
    } else {
      // Skips one byte, not the presumed length, so valid text after a broken lead survives: E2 41
      // loses E2 and keeps "A".
      ++i;
    }
  }
  return out;
}

// Compares in time that does not depend on where the texts differ.
bool same_secret(std::string_view a, std::string_view b) {
  // Only a difference in length ends early. parse_message cuts its piece to the secret's own
  // length, so there the loop always runs in full.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// The lock file's text; nullopt when it is missing, unreadable or too large.
std::optional<std::string> read_lock(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(fs_path(path), ec);
  if (ec || size > MAX_LOCK_BYTES) return std::nullopt;
  try {
    return read_file(path);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Resolved against this process's working folder, which the receiving window need not share.
std::string absolute_path(const std::string& path) {
  return path_utf8(std::filesystem::absolute(fs_path(path)).lexically_normal());
}

}  // namespace

// ---- rules, formats ----------------------------------------------------------------

std::string model_argument(const std::vector<std::string>& args) {
  for (const std::string& a : args)
    if (!a.empty() && a[0] != '-') return a;
  return {};
}

std::string lock_path() { return path_utf8(fs_path(config_path()).parent_path() / "instance.lock"); }

// Three words, read back by lock_port, lock_secret and lock_owned_by; a change in their number or
// order has to be made in all of them.
std::string format_lock(int port, uint64_t pid, std::string_view secret) {
  return std::to_string(port) + " " + std::to_string(pid) + " " + std::string(secret);
}

int lock_port(std::string_view text) {
  const auto w = words(text);
  if (w.empty()) return 0;
  std::string_view s = w[0];
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  // At most five digits, so the value stays below 100000 and cannot overflow an int. Leading zeros
  // count: "000080" gives 0, meaning no port.
  if (s.empty() || s.size() > 5) return 0;
  int port = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return 0;
    port = port * 10 + (c - '0');
  }
  return port >= 1 && port <= 65535 ? port : 0;
}

std::string lock_secret(std::string_view text) {
  const auto w = words(text);
  // Accepts just the form secret_hex writes, lower case included; any other text gives an empty
  // secret, which try_send treats as no server.
  if (w.size() != 3 || w[2].size() != SECRET_HEX_DIGITS) return {};
  for (char c : w[2])
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return {};
  return std::string(w[2]);
}

bool lock_owned_by(std::string_view text, uint64_t pid) {
  const auto w = words(text);
  // Compared as text, so the number must be written as format_lock writes it: "007" does not match
  // process 7.
  return w.size() == 3 && w[1] == std::to_string(pid);
}

std::string secret_hex(std::string_view bytes16) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (char c : bytes16) {
    // Unsigned before the shift, since a negative char would index outside digits. 0x3C becomes
    // "3c"; two digits a byte is why start() asks for half of SECRET_HEX_DIGITS.
    const auto b = static_cast<unsigned char>(c);
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// The path goes last so that it may contain blanks; the newline tells poll() that the message is
// complete.
std::string handoff_message(std::string_view secret, std::string_view absolute_path) {
  std::string m(INSTANCE_TOKEN);
  m += ' ';
  m += secret;
  m += ' ';
  m += absolute_path;
  m += '\n';
  return m;
}

HandoffRequest parse_message(std::string_view bytes, std::string_view secret) {
  HandoffRequest r;
  // A server without a secret accepts nothing; otherwise the token and a blank alone would match.
  if (secret.empty()) return r;
  // Without a newline find gives npos and all the bytes are taken, as when the peer closed after
  // its last byte.
  const std::string text = valid_utf8(bytes.substr(0, bytes.find('\n')));
  std::string_view t = trim(text);
  const size_t head = INSTANCE_TOKEN.size() + 1 + secret.size();
  // The length test comes first, so the index and the substr calls after it stay in range.
  if (t.size() < head || t.substr(0, INSTANCE_TOKEN.size()) != INSTANCE_TOKEN ||
      t[INSTANCE_TOKEN.size()] != ' ')
    return r;
  if (!same_secret(t.substr(INSTANCE_TOKEN.size() + 1, secret.size()), secret)) return r;
  // The secret must end at a blank or at the end of the text, so a longer word that merely begins
  // with it is refused.
  if (t.size() > head && !is_space(t[head])) return r;
  r.genuine = true;
  r.path = std::string(trim(t.substr(head)));
  return r;
}

// ---- sender ----------------------------------------------------------------------------

bool try_send(const std::string& path) {
  try {
    const auto lock = read_lock(lock_path());
    if (!lock) return false;
    const int port = lock_port(*lock);
    const std::string secret = lock_secret(*lock);
    if (port <= 0 || secret.empty()) return false;
    const std::string message = handoff_message(secret, absolute_path(path));
    // The window would take a longer message as complete at its cap and
    // open a cut path; such a launch opens its own window instead.
    if (message.size() > MAX_MESSAGE_BYTES) return false;

    std::string error;
    Socket s = Socket::connect_loopback(port, SEND_TIMEOUT_MS, error);
    if (!s.valid() || !s.send_all(message, SEND_TIMEOUT_MS, error)) return false;
    // One deadline for the whole reply: each pass waits only for what is left, so a reply arriving
    // byte by byte cannot extend it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(REPLY_TIMEOUT_MS);
    std::string reply;
    while (reply.size() < MAX_REPLY_BYTES) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())
              .count();
      if (left <= 0) break;
      if (s.recv_wait(reply, MAX_REPLY_BYTES - reply.size(), int(left), error) != NetStatus::done) break;
    }
    // Judged by content, not by why the loop ended: a whole acknowledgement counts even if time
    // ran out before the peer closed, while a partial or longer reply does not.
    return reply == INSTANCE_ACK;
  } catch (...) {
    return false;
  }
}

bool hand_off_at_start(const std::vector<std::string>& args) {
  try {
    const std::string model = model_argument(args);
    // The tests run in this order so that settings are read only when there is a model, and
    // nothing is sent when single-window mode is off.
    if (model.empty() || !Settings::load().single_window || !try_send(model)) return false;
    print_line("TESSARO: модель передана уже открытому окну — новый процесс закрыт.");
    return true;
  } catch (const std::exception& e) {
    print_line("TESSARO: проверка одного экземпляра пропущена: " + repr_exception(e));
  } catch (...) {
    print_line("TESSARO: проверка одного экземпляра пропущена: RuntimeError('unknown')");
  }
  return false;
}

// ---- receiver --------------------------------------------------------------------------

InstanceServer::~InstanceServer() { stop(); }

bool InstanceServer::start() {
  // A restart first drops the old listener and its lock. This has to happen while secret_ still
  // holds the old value, which stop() compares with the lock.
  stop();
  std::string error;
  const auto random = system_random(SECRET_HEX_DIGITS / 2);
  if (!random) {
    print_line("TESSARO: single-instance server did not start: OSError('no system random source')");
    return false;
  }
  // Port 0 lets the system pick a free one; local_port() then tells which, for the lock file.
  listener_ = Socket::listen_loopback(0, LISTEN_BACKLOG, error);
  if (listener_.valid()) {
    port_ = listener_.local_port();
    if (port_ <= 0) {
      error = "OSError('no local port')";
      // Closing makes the listener invalid, so the check below reports this case too.
      listener_.close();
    }
  }
  if (!listener_.valid()) {
    print_line("TESSARO: single-instance server did not start: " + error);
    return false;
  }
  secret_ = secret_hex(*random);

  // The lock is written after the listener is open, so a launch that reads it finds a port already
  // listening.
  try {
    lock_path_ = lock_path();
    std::error_code ec;
    const std::filesystem::path folder = fs_path(lock_path_).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    error = ec ? repr_error("OSError", ec.message())
               : write_private_file(lock_path_, format_lock(port_, process_id(), secret_));
  } catch (const std::exception& e) {
    error = repr_exception(e);
  }
  if (!error.empty()) print_line("TESSARO: lock file not written: " + error);
  // Still a success without the lock: the server listens, but other launches have no record of its
  // port and secret.
  return true;
}

std::vector<std::string> InstanceServer::poll() { return poll(Clock::now()); }

std::vector<std::string> InstanceServer::poll(Clock::time_point now) {
  std::vector<std::string> paths;
  if (!listener_.valid()) return paths;
  std::string error;
  for (size_t i = 0; i < MAX_ACCEPTS_PER_POLL; ++i) {
    Socket s;
    if (listener_.accept(s, error) != NetStatus::done) break;
    if (conns_.size() >= MAX_CONNECTIONS) continue;  // closed at once as `s` goes
    // The deadline is set once, on acceptance; bytes that arrive later do not extend it.
    conns_.push_back({std::move(s), {}, now + std::chrono::milliseconds(CONNECTION_TIMEOUT_MS)});
  }

  // Returns true when there is nothing more to read for this connection, false when it must wait
  // for a later poll.
  auto finished = [&](Connection& c) {
    for (;;) {
      const size_t before = c.buffer.size();
      // One byte beyond the cap, so an overlong message shows itself by size. The loop goes on
      // only while the buffer is within the cap, so room is at least 1.
      const size_t room = MAX_MESSAGE_BYTES + 1 - before;
      const NetStatus st = c.socket.recv_some(c.buffer, std::min(RECV_CHUNK, room), error);
      if (st == NetStatus::would_block) return false;
      if (st != NetStatus::done) return true;  // closed by the peer, or an error
      if (c.buffer.find('\n', before) != std::string::npos || c.buffer.size() > MAX_MESSAGE_BYTES)
        return true;
    }
  };

  std::vector<Connection> open;
  open.reserve(conns_.size());
  for (Connection& c : conns_) {
    if (!finished(c)) {
      // Age matters only for unfinished connections; a message that is complete on this poll is
      // handled even past its deadline.
      if (now < c.deadline) open.push_back(std::move(c));
      continue;  // too old: closed without reply
    }
    const HandoffRequest req = parse_message(c.buffer, secret_);
    if (req.genuine) {
      size_t sent = 0;
      c.socket.send_some(INSTANCE_ACK, sent, error);
      // A genuine message with no path is acknowledged but adds nothing to the result.
      if (!req.path.empty()) paths.push_back(req.path);
    }
  }
  // Connections not moved to `open` are destroyed here, which closes them and ends the sender's
  // wait for more reply bytes.
  conns_ = std::move(open);
  return paths;
}

void InstanceServer::stop() {
  conns_.clear();
  listener_.close();
  port_ = 0;
  // Empty before the first start() and after a stop(), so repeated calls, the destructor's
  // included, end here.
  if (lock_path_.empty()) return;
  // Only the lock this server wrote is deleted: a later window may have
  // taken it over.
  const auto lock = read_lock(lock_path_);
  // The process id alone could match another server in this process or a reused id; the secret
  // settles it. A malformed lock gives an empty secret, which differs in length, and the file
  // stays.
  if (lock && lock_owned_by(*lock, process_id()) && same_secret(lock_secret(*lock), secret_)) {
    std::error_code ec;
    std::filesystem::remove(fs_path(lock_path_), ec);
  }
  lock_path_.clear();
}

}  // namespace tessaro
