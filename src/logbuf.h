// The log: everything the program and its libraries print, kept in one
// bounded, process-wide buffer of (level, text) records for the log pane.
//
// Two ways in: the standard streams, replaced at the descriptor level by tees
// that cut what is written into lines, give each line a level and pass every
// byte on to where the stream pointed (when it pointed anywhere); and
// log_record(), the sink through which libraries with a reporting callback
// (the window toolkit, the GL driver) add a record with their name and level.
//
// Threads: records arrive from the tees' reader threads and from any thread
// that reports; the buffer locks around every change. A reader that draws
// (the log pane) keeps a LogView, brought up to date once a frame under the
// lock and read without it.
//
// Sections:
//   levels        LEVEL_TOKEN, level_token, classify_line
//   buffer        LogRecord, LogBuffer, LogView, LOG
//   tee           StreamTee (line cutting and classification)
//   capture       LogCapture, install, log_sync, log_record, note_own_line,
//                 print_line
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scene/level.h"

namespace tessaro {

// ---- levels --------------------------------------------------------------------
// The level words a line may carry, in the order they are tried at one
// position (WARNING before WARN, so WARNING is the word matched).
inline constexpr std::array<std::string_view, 7> LEVEL_TOKEN = {"CRITICAL", "FATAL", "ERROR", "WARNING",
                                                                "WARN",     "INFO",  "DEBUG"};
// CRITICAL, FATAL and ERROR are errors; WARNING and WARN warnings; INFO and
// DEBUG info.
Level level_by_token(std::string_view token);

// The leftmost level word of the line standing as a whole word (letters of
// any script, digits and '_' are word characters), or nullopt.
std::optional<std::string_view> level_token(std::string_view line);

// The level of a line written by someone else: its level word, else error
// for "traceback", "error" or "ошибк" (in any case), else warn for "warn" or
// "предупрежд", else `stream_level`.
Level classify_line(std::string_view line, Level stream_level);

// ---- buffer --------------------------------------------------------------------
inline constexpr size_t LOG_LIMIT = 2000;
// A line longer than this is cut there: one runaway writer cannot make a
// record (or a tee's pending text) grow without bound.
inline constexpr size_t LOG_MAX_LINE = 16384;

struct LogRecord {
  Level level = Level::info;
  std::string text;
  uint64_t serial = 0;  // 1 for the buffer's first record ever; never reused
};

class LogView;

class LogBuffer {
 public:
  explicit LogBuffer(size_t limit = LOG_LIMIT);
  LogBuffer(const LogBuffer&) = delete;
  LogBuffer& operator=(const LogBuffer&) = delete;

  // Adds one record: trailing carriage returns and line feeds are removed, a
  // text of nothing but white space is ignored, and a full buffer drops its
  // oldest record (counted in dropped()).
  void add(Level level, std::string_view text);
  // The same for several records, in order (taking a few at a time under
  // the lock).
  void add_all(std::vector<std::pair<Level, std::string>> records);
  // Removes every record and sets dropped() to 0.
  void clear();

  // Every record as "[LEVEL] text", joined by line feeds, none after the last.
  std::string text() const;
  // Errors, warnings, and all the rest (info).
  LevelCounts counts() const;
  size_t dropped() const;
  size_t size() const;
  size_t limit() const { return limit_; }
  // A copy of the records, oldest first.
  std::vector<LogRecord> records() const;

  // Brings `view` up to date: copies only the records added since its last
  // sync (at most limit() are kept), a few at a time under the lock, and
  // starts it afresh after a clear(). Returns true when anything changed.
  bool sync(LogView& view) const;

 private:
  mutable std::mutex m_;
  size_t limit_;
  std::deque<LogRecord> records_;
  size_t dropped_ = 0;
  uint64_t serial_ = 0;  // serial of the newest record
  uint64_t clears_ = 0;
  std::array<size_t, 3> counts_{};  // by Level
  // `text` is trimmed and not blank; the text of a record pushed out is
  // moved into `freed`, to be released after the lock.
  void add_locked(Level level, std::string&& text, std::string& freed);
};

// A reader's own copy of a LogBuffer, as of its last LogBuffer::sync().
class LogView {
 public:
  size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }
  const LogRecord& operator[](size_t i) const { return records_[i]; }
  const std::deque<LogRecord>& records() const { return records_; }
  size_t dropped() const { return dropped_; }
  LevelCounts counts() const;
  // "[LEVEL] text" per record, as LogBuffer::text().
  std::string text() const;

 private:
  friend class LogBuffer;
  std::deque<LogRecord> records_;
  size_t dropped_ = 0;
  uint64_t last_serial_ = 0;
  uint64_t clears_ = 0;
  std::array<size_t, 3> counts_{};
};

// The process-wide buffer (never destroyed, so reader threads may add to it
// until the process ends).
extern LogBuffer& LOG;

// ---- tee -------------------------------------------------------------------------
// Cuts a stream's text into lines and adds each to a buffer with the level
// classify_line gives it. Lines the program printed itself can be announced
// with expect(): such a line, when it arrives, takes the announced level
// instead (the text rules are for other people's lines).
class StreamTee {
 public:
  StreamTee(LogBuffer& buf, Level level) : buf_(buf), level_(level) {}

  // Appends text to the pending text and adds every whole line of it.
  // Returns the number of bytes taken (all of them).
  size_t write(std::string_view text);
  // Adds the pending text as one record unless it is blank, then empties it.
  void flush();
  // The tee's level for lines without a sign of one.
  Level level() const { return level_; }
  // The next line with exactly this text (after trailing CR/LF are removed)
  // takes `level`. At most 256 are remembered; older ones are forgotten.
  void expect(Level level, std::string_view line);

 private:
  void take_line(std::string_view line, std::vector<std::pair<Level, std::string>>& out);
  LogBuffer& buf_;
  Level level_;
  std::string pending_;
  std::mutex expect_m_;
  std::deque<std::pair<Level, std::string>> expected_;
};

// ---- capture -----------------------------------------------------------------------
// Tees descriptors into a buffer. Installing the process's capture goes
// through install(); a LogCapture of its own serves tests.
class LogCapture {
 public:
  explicit LogCapture(LogBuffer& buf);
  ~LogCapture();  // puts the descriptors back
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Tees `fd` with `level` for lines without a sign of their level. False
  // when the descriptor could not be teed (it is then left alone).
  bool tee(int fd, Level level);
  // Flushes the C streams and waits until everything written so far has
  // been passed on and is in the buffer (pending partial lines included).
  void sync();
  // See StreamTee::expect; nothing when `fd` is not teed.
  void expect(int fd, Level level, std::string_view line);
  bool teed(int fd) const;
  // Writes `bytes` to where `fd` pointed before it was teed, past the tee.
  void write_original(int fd, std::string_view bytes);
  // True when the descriptor pointed somewhere when it was teed.
  bool has_original(int fd) const;

  struct Stream;

 private:
  LogBuffer& buf_;
  std::vector<std::unique_ptr<Stream>> streams_;
};

// Tees standard output (level info) and standard error (level warn) into
// `buf`, once per process; later calls change nothing. Returns `buf`. A
// stream that cannot be teed is left as it is. Everything printed before the
// process ends normally still reaches the buffer and the original streams.
LogBuffer& install(LogBuffer& buf = LOG);
// True once install() has run.
bool log_installed();
// Flushes the C streams and waits until the installed tees have passed
// everything on (nothing when nothing is installed). Every exit of the
// window path calls it.
void log_sync();
// The logging sink for libraries: adds "name: message" with `level` to the
// installed buffer (LOG before install),
// and writes the same line to the original standard error when there is one.
void log_record(Level level, std::string_view name, std::string_view message);
// Announces a line the program is about to print on standard output with a
// level it knows (see StreamTee::expect); nothing when not installed.
void note_own_line(Level level, std::string_view line);
// Prints a status line (platform/console.h) whose level the program knows:
// the log takes that level instead of reading the line's words for one (a
// report that mentions errors is not one).
void print_line(Level level, std::string_view line);

}  // namespace tessaro
