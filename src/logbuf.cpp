/*
 * Collects printed and reported lines as levelled records in a bounded buffer. Bytes written to a
 * teed descriptor reach a StreamTee through FdTee's callbacks; it cuts them into lines, picks a
 * level for each and passes them to LogBuffer::add_all, while log_record adds to the buffer
 * directly and writes past the tee. Readers catch up through LogBuffer::sync, which relies on the
 * buffer's serials being consecutive. A line of the program's own must be announced before it is
 * printed, and install publishes its capture only after trying both tees.
 */
#include "logbuf.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/console.h"
#include "platform/fd_tee.h"
#include "platform/lookup.h"

namespace tessaro {

// ---- levels --------------------------------------------------------------------
Level level_by_token(std::string_view token) {
  if (token == "CRITICAL" || token == "FATAL" || token == "ERROR") return Level::error;
  if (token == "WARNING" || token == "WARN") return Level::warn;
  return Level::info;
}

namespace {

// Blocks of spaces, punctuation and symbols; every other character outside
// ASCII counts as a letter or digit of some script.
struct Range {
  // Both ends belong to the range.
  uint32_t lo, hi;
};
constexpr Range NON_WORD[] = {
    {0x80, 0xA9},       {0xAB, 0xB1},     {0xB4, 0xB4},     {0xB6, 0xB8},     {0xBB, 0xBB},
    {0xBF, 0xBF},       {0xD7, 0xD7},     {0xF7, 0xF7},     {0x2000, 0x206F}, {0x20A0, 0x20CF},
    {0x2190, 0x245F},   {0x2500, 0x2775}, {0x2794, 0x2BFF}, {0x2E00, 0x2E7F}, {0x3000, 0x3004},
    {0x3008, 0x3020},   {0x3030, 0x3030}, {0xFE10, 0xFE1F}, {0xFE30, 0xFE6F}, {0xFEFF, 0xFEFF},
    {0xFF01, 0xFF0F},   {0xFF1A, 0xFF20}, {0xFF3B, 0xFF40}, {0xFF5B, 0xFF65}, {0xFFF0, 0xFFFF},
    {0x1F000, 0x1FAFF},
};

bool is_word_cp(uint32_t cp) {
  if (cp < 0x80) {
    const char c = char(cp);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  }
  for (const Range& r : NON_WORD)
    if (cp >= r.lo && cp <= r.hi) return false;
  // So a Cyrillic letter touching ERROR makes it part of a longer word, while an em dash (U+2014,
  // inside a range above) leaves it standing alone.
  return true;
}

// The code point starting at s[i]; a byte that starts no valid sequence
// gives 0xFFFD (not a word character).
uint32_t decode_at(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return uint8_t(s[k]); };
  const uint8_t c = b(i);
  if (c < 0x80) return c;
  int len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
  if (len == 0 || i + size_t(len) > s.size()) return 0xFFFD;
  // Keeps the payload bits of the lead byte: 5, 4 or 3 for lengths 2, 3 and 4. For D0 9E, D0
  // leaves 0x10, and the loop makes it 0x10 << 6 | 0x1E = 0x41E.
  uint32_t cp = c & (0xFF >> (len + 1));
  for (int k = 1; k < len; ++k) {
    if ((b(i + size_t(k)) & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (b(i + size_t(k)) & 0x3F);
  }
  return cp;
}

// The code point that ends just before s[i].
uint32_t decode_before(std::string_view s, size_t i) {
  // i must be above 0, or this wraps around; level_token tests that before it calls.
  size_t j = i - 1;
  // A sequence has at most three continuation bytes, so the walk back stops there even in
  // malformed text.
  for (int k = 0; k < 3 && j > 0 && (uint8_t(s[j]) & 0xC0) == 0x80; ++k) --j;
  return decode_at(s, j);
}

// An empty text counts as blank too.
bool is_blank(std::string_view s) { return s.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos; }

std::string_view trim_line_end(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<std::string_view> level_token(std::string_view line) {
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    // A cheap filter before the token comparisons. It must list the first letter of every word in
    // LEVEL_TOKEN, or a word added there would never be found.
    if (c != 'C' && c != 'F' && c != 'E' && c != 'W' && c != 'I' && c != 'D') continue;
    if (i > 0 && is_word_cp(decode_before(line, i))) continue;
    for (std::string_view tok : LEVEL_TOKEN) {
      if (line.compare(i, tok.size(), tok) != 0) continue;
      const size_t end = i + tok.size();
      // The word must also end here. In "WARNINGS" WARNING is followed by S and WARN by I, so
      // neither matches.
      if (end < line.size() && is_word_cp(decode_at(line, end))) continue;
      return tok;
    }
  }
  return std::nullopt;
}

// A whole level word outranks the looser substring search: "INFO: no error found" is info. Without
// one, the error words are tried before the warning words, so "warning treated as error" is an
// error.
Level classify_line(std::string_view line, Level stream_level) {
  if (auto tok = level_token(line)) return level_by_token(*tok);
  const std::string low = fold_case(line);
  for (std::string_view w : {"traceback", "error", "ошибк"})
    if (low.find(w) != std::string::npos) return Level::error;
  for (std::string_view w : {"warn", "предупрежд"})
    if (low.find(w) != std::string::npos) return Level::warn;
  return stream_level;
}

// ---- buffer --------------------------------------------------------------------
namespace {

// The result indexes arrays of three counters, so every Level value must lie between 0 and 2.
size_t level_index(Level l) { return size_t(l); }

std::string join_records(const std::deque<LogRecord>& records) {
  size_t n = 0;
  // The 9 allows for brackets, label, space and line feed; it only sizes the reservation, so the
  // text is right whatever the label's length.
  for (const LogRecord& r : records) n += r.text.size() + 9;
  std::string out;
  out.reserve(n);
  for (const LogRecord& r : records) {
    if (!out.empty()) out += '\n';
    out += '[';
    out += level_label(r.level);
    out += "] ";
    out += r.text;
  }
  return out;
}

LevelCounts to_counts(const std::array<size_t, 3>& c) {
  LevelCounts out;
  out.error = c[level_index(Level::error)];
  out.warn = c[level_index(Level::warn)];
  out.info = c[level_index(Level::info)];
  return out;
}

}  // namespace

// A limit of 0 is raised to 1, because add_locked would otherwise take the front of an empty
// deque.
LogBuffer::LogBuffer(size_t limit) : limit_(limit > 0 ? limit : 1) {}

namespace {

// At most this many records change hands under one hold of the lock, so a
// writer's burst and the pane's copy each wait only briefly for the other.
constexpr size_t LOCK_BATCH = 128;

}  // namespace

// The caller holds m_. At most one record leaves for each one that enters, which keeps the size
// within limit_ and counts_ equal to the records held.
void LogBuffer::add_locked(Level level, std::string&& text, std::string& freed) {
  if (records_.size() >= limit_) {
    --counts_[level_index(records_.front().level)];
    freed = std::move(records_.front().text);
    records_.pop_front();
    ++dropped_;
  }
  // Serials rise by one and records leave only at the front or all at once, so the serials in
  // records_ have no gaps. LogBuffer::sync turns them into indexes on that ground.
  records_.push_back({level, std::move(text), ++serial_});
  ++counts_[level_index(level)];
}

void LogBuffer::add(Level level, std::string_view text) {
  text = trim_line_end(text);
  if (is_blank(text)) return;
  // The copy is made before locking, so other threads do not wait for its allocation.
  std::string owned(text), freed;  // freed after the lock is let go
  std::lock_guard<std::mutex> lock(m_);
  add_locked(level, std::move(owned), freed);
}

void LogBuffer::add_all(std::vector<std::pair<Level, std::string>> records) {
  size_t kept = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    std::string& text = records[i].second;
    text.resize(trim_line_end(text).size());
    if (is_blank(text)) continue;
    // Packs the surviving records at the front, in order; the test avoids moving a record onto
    // itself.
    if (kept != i) records[kept] = std::move(records[i]);
    ++kept;
  }
  // One slot for each record a batch can push out. With 300 records the batches are 128, 128 and
  // 44, and other threads may add theirs in between.
  std::vector<std::string> freed(std::min(kept, LOCK_BATCH));
  for (size_t i = 0; i < kept;) {
    const size_t end = std::min(kept, i + LOCK_BATCH);
    {
      std::lock_guard<std::mutex> lock(m_);
      for (size_t k = 0; i < end; ++i, ++k)
        add_locked(records[i].first, std::move(records[i].second), freed[k]);
    }
    // Swapping with a temporary releases the memory here, outside the lock; clear() could keep the
    // capacity.
    for (std::string& f : freed) std::string().swap(f);
  }
}

void LogBuffer::clear() {
  std::lock_guard<std::mutex> lock(m_);
  records_.clear();
  dropped_ = 0;
  counts_ = {};
  // Tells each view to start afresh at its next sync. serial_ is not reset, so a view's
  // last_serial_ stays comparable with later records.
  ++clears_;
}

std::string LogBuffer::text() const {
  std::lock_guard<std::mutex> lock(m_);
  return join_records(records_);
}

LevelCounts LogBuffer::counts() const {
  std::lock_guard<std::mutex> lock(m_);
  return to_counts(counts_);
}

size_t LogBuffer::dropped() const {
  std::lock_guard<std::mutex> lock(m_);
  return dropped_;
}

size_t LogBuffer::size() const {
  std::lock_guard<std::mutex> lock(m_);
  return records_.size();
}

std::vector<LogRecord> LogBuffer::records() const {
  std::lock_guard<std::mutex> lock(m_);
  return {records_.begin(), records_.end()};
}

bool LogBuffer::sync(LogView& view) const {
  bool changed = false;
  // Each round takes the lock anew and copies one batch; the loop ends once this serial is
  // reached, even if more records have arrived meanwhile.
  uint64_t target = 0;  // the newest record when the sync began: no chasing a writer
  for (bool first_round = true;; first_round = false) {
    std::unique_lock<std::mutex> lock(m_);
    if (view.clears_ != clears_) {
      view.records_.clear();
      view.counts_ = {};
      view.clears_ = clears_;
      changed = true;
    }
    if (view.dropped_ != dropped_) {
      view.dropped_ = dropped_;
      changed = true;
    }
    // Must come before the calls of back() and front() below, which need a record.
    if (records_.empty()) {
      if (!view.records_.empty()) {
        view.records_.clear();
        view.counts_ = {};
        changed = true;
      }
      return changed;
    }
    if (first_round) target = records_.back().serial;
    if (records_.back().serial <= view.last_serial_) return changed;
    // Records newer than the view's newest, the oldest of them first.
    const uint64_t first = records_.front().serial;
    // Serial minus first is the index. With serials 101 to 200 held and 150 seen last, start is
    // 151 - 101 = 50; with 40 seen last it is 0, as 41 to 100 have already been dropped.
    const size_t start = size_t(std::max(first, view.last_serial_ + 1) - first);
    const size_t end = std::min(records_.size(), start + LOCK_BATCH);
    for (size_t i = start; i < end; ++i) {
      view.records_.push_back(records_[i]);
      ++view.counts_[level_index(records_[i].level)];
    }
    view.last_serial_ = records_[end - 1].serial;
    const bool more = end < records_.size() && view.last_serial_ < target;
    // Old texts of the view are released below without holding writers up; limit_ never changes
    // after construction, so it can be read unlocked.
    lock.unlock();
    changed = true;
    while (view.records_.size() > limit_) {
      --view.counts_[level_index(view.records_.front().level)];
      view.records_.pop_front();
    }
    if (!more) return true;
  }
}

LevelCounts LogView::counts() const { return to_counts(counts_); }

// Takes no lock, since the records are the view's own copies; the view must not be synced by
// another thread at the same time.
std::string LogView::text() const { return join_records(records_); }

LogBuffer& LOG = *new LogBuffer(LOG_LIMIT);

// ---- tee -------------------------------------------------------------------------
namespace {

// The longest prefix of at most `n` bytes that does not split a UTF-8
// sequence (n itself when s is shorter or a sequence starts there).
size_t utf8_cut(std::string_view s, size_t n) {
  if (n >= s.size()) return s.size();
  size_t k = n;
  while (k > 0 && (uint8_t(s[k]) & 0xC0) == 0x80 && n - k < 3) --k;
  // Falls back to n rather than returning 0, so the loop in StreamTee::write always moves forward.
  return k > 0 ? k : n;
}

constexpr size_t MAX_EXPECTED = 256;
// How far into the announced lines a line is looked for; announcements in
// front of a match are lines that never arrived.
constexpr size_t EXPECT_WINDOW = 8;

}  // namespace

void StreamTee::take_line(std::string_view line, std::vector<std::pair<Level, std::string>>& out) {
  line = trim_line_end(line);
  if (is_blank(line)) return;
  std::optional<Level> known;
  {
    // expect() may run on the printing thread while a reader thread is here, so expected_ has its
    // own lock, separate from the buffer's.
    std::lock_guard<std::mutex> lock(expect_m_);
    const size_t n = std::min(expected_.size(), EXPECT_WINDOW);
    for (size_t i = 0; i < n; ++i) {
      if (expected_[i].second != line) continue;
      known = expected_[i].first;
      // Removes the match and everything announced before it: with A, B and C waiting, the arrival
      // of B leaves only C.
      expected_.erase(expected_.begin(), expected_.begin() + long(i) + 1);
      break;
    }
  }
  out.emplace_back(known ? *known : classify_line(line, level_), std::string(line));
}

// pending_ has no lock, so write and flush must not run at the same time.
size_t StreamTee::write(std::string_view text) {
  pending_.append(text);
  std::vector<std::pair<Level, std::string>> lines;
  std::string_view rest(pending_);
  for (;;) {
    const size_t nl = rest.find('\n');
    // A line of exactly LOG_MAX_LINE bytes still passes whole; a line feed further on is left for
    // the cut below.
    if (nl != std::string_view::npos && nl <= LOG_MAX_LINE) {
      take_line(rest.substr(0, nl), lines);
      rest.remove_prefix(nl + 1);
      continue;
    }
    if (rest.size() <= LOG_MAX_LINE) break;
    // 40000 ASCII bytes without a line feed give two records of 16384 bytes and leave 7232
    // pending.
    const size_t cut = utf8_cut(rest, LOG_MAX_LINE);
    take_line(rest.substr(0, cut), lines);
    rest.remove_prefix(cut);
  }
  // rest points into pending_, so the used bytes are erased only after the last line has been
  // copied out; rest is invalid from here on.
  pending_.erase(0, pending_.size() - rest.size());
  buf_.add_all(std::move(lines));
  return text.size();
}

// Ends a partial line early: "abc", a flush and then "def\n" become two records.
void StreamTee::flush() {
  if (!is_blank(pending_)) {
    std::vector<std::pair<Level, std::string>> lines;
    take_line(pending_, lines);
    buf_.add_all(std::move(lines));
  }
  pending_.clear();
}

void StreamTee::expect(Level level, std::string_view line) {
  line = trim_line_end(line);
  // take_line ignores blank lines, so an announcement of one could never be matched.
  if (is_blank(line)) return;
  std::lock_guard<std::mutex> lock(expect_m_);
  if (expected_.size() >= MAX_EXPECTED) expected_.pop_front();
  expected_.emplace_back(level, std::string(line));
}

// ---- capture -----------------------------------------------------------------------
struct LogCapture::Stream {
  int fd = -1;
  std::unique_ptr<StreamTee> tee;
  std::unique_ptr<FdTee> fd_tee;  // destroyed first: its thread feeds `tee`
};

LogCapture::LogCapture(LogBuffer& buf) : buf_(buf) {}

LogCapture::~LogCapture() {
  // Ends every FdTee while the StreamTees still exist, since the callbacks hold plain pointers to
  // them.
  for (auto& s : streams_) s->fd_tee.reset();
}

bool LogCapture::tee(int fd, Level level) {
  // A second call for the same descriptor succeeds but keeps the level given first.
  if (teed(fd)) return true;
  auto s = std::make_unique<Stream>();
  s->fd = fd;
  s->tee = std::make_unique<StreamTee>(buf_, level);
  // Stays valid when the Stream is moved into streams_, because only the owning pointer moves, not
  // the StreamTee.
  StreamTee* tee = s->tee.get();
  s->fd_tee = FdTee::start(
      fd, [tee](std::string_view bytes) { tee->write(bytes); }, [tee] { tee->flush(); });
  if (!s->fd_tee) return false;
  streams_.push_back(std::move(s));
  return true;
}

void LogCapture::sync() {
  // Text still in the C library's buffers has not reached the descriptors, so it must be pushed
  // out before the tees are waited for.
  std::fflush(nullptr);
  for (auto& s : streams_) s->fd_tee->sync();
}

void LogCapture::expect(int fd, Level level, std::string_view line) {
  for (auto& s : streams_)
    if (s->fd == fd) {
      size_t start = 0;
      // StreamTee matches single lines, so a text of several is announced piece by piece. A
      // closing line feed leaves an empty last piece, which StreamTee::expect ignores.
      while (start <= line.size()) {
        const size_t nl = line.find('\n', start);
        const size_t end = nl == std::string_view::npos ? line.size() : nl;
        s->tee->expect(level, line.substr(start, end - start));
        if (nl == std::string_view::npos) break;
        start = nl + 1;
      }
    }
}

bool LogCapture::teed(int fd) const {
  for (const auto& s : streams_)
    if (s->fd == fd) return true;
  return false;
}

bool LogCapture::has_original(int fd) const {
  for (const auto& s : streams_)
    if (s->fd == fd) return s->fd_tee->has_original();
  return false;
}

void LogCapture::write_original(int fd, std::string_view bytes) {
  for (auto& s : streams_)
    if (s->fd == fd) s->fd_tee->write_original(bytes);
}

namespace {

// Held through the whole of install, so two threads cannot both find g_capture empty and tee the
// streams twice.
std::mutex g_install_m;
// Lives until the process ends: its reader threads pass on output up to the
// last moment.
std::atomic<LogCapture*> g_capture{nullptr};
std::atomic<LogBuffer*> g_buf{nullptr};

}  // namespace

LogBuffer& install(LogBuffer& buf) {
  std::lock_guard<std::mutex> lock(g_install_m);
  if (g_capture.load()) return buf;
  auto* cap = new LogCapture(buf);
  // The results are not needed: if one stream cannot be teed, the other is still captured.
  cap->tee(1, Level::info);
  cap->tee(2, Level::warn);
  g_buf = &buf;
  // Published last, so a thread that loads the pointer finds streams_ already filled; nothing here
  // changes that list afterwards.
  g_capture = cap;
  // Runs at a normal exit, so text still buffered by the C library passes through the tees.
  std::atexit(log_sync);
  return buf;
}

bool log_installed() { return g_capture.load() != nullptr; }

void log_sync() {
  if (LogCapture* cap = g_capture.load()) {
    cap->sync();
  } else {
    std::fflush(nullptr);
  }
}

void log_record(Level level, std::string_view name, std::string_view message) {
  std::string line;
  line.reserve(name.size() + 2 + message.size() + 1);
  line.append(name).append(": ").append(message);
  LogBuffer* buf = g_buf.load();
  (buf ? *buf : LOG).add(level, line);
  line += '\n';
  if (LogCapture* cap = g_capture.load()) {
    // Going past the tee keeps the line from coming back through the reader and being recorded a
    // second time.
    cap->write_original(2, line);
  } else {
    std::fputs(line.c_str(), stderr);
  }
}

void note_own_line(Level level, std::string_view line) {
  // The announcement is tied to descriptor 1, so it has no effect on a line printed to standard
  // error.
  if (LogCapture* cap = g_capture.load()) cap->expect(1, level, line);
}

void print_line(Level level, std::string_view line) {
  // Must come before the printing: the reader thread may take the line as soon as it is written.
  note_own_line(level, line);
  print_line(line);
}

}  // namespace tessaro
