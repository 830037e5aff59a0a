// The log buffer, the line classification, the stream tee and the capture of
// the standard descriptors.
#include "logbuf.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/fs.h"
#include "platform/lookup.h"
#include "support/fd_redirect.h"
#include "support/scratch.h"

namespace tessaro {
namespace {

using L = Level;

// error, warn, info as a tuple, for comparisons.
std::tuple<size_t, size_t, size_t> tri(const LevelCounts& c) { return {c.error, c.warn, c.info}; }
using Tri = std::tuple<size_t, size_t, size_t>;

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer with this macro, while Clang answers through __has_feature, which
// the next branch asks.
constexpr bool UNDER_ASAN = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The query sits in a nested #if because a preprocessor without __has_feature could not parse the
// call, even after a defined() check on the same line.
constexpr bool UNDER_ASAN = true;
#else
constexpr bool UNDER_ASAN = false;
#endif
#else
constexpr bool UNDER_ASAN = false;
#endif

// Level and text of each record in buffer order. The serial is left out so that a whole buffer can
// be compared with a literal list.
std::vector<std::pair<L, std::string>> contents(const LogBuffer& buf) {
  std::vector<std::pair<L, std::string>> out;
  for (const LogRecord& r : buf.records()) out.emplace_back(r.level, r.text);
  return out;
}

// The rows fix an order of three steps: a whole level word decides first, then an error or warning
// word anywhere in the text, then the level of the stream. "DEBUG: ошибка не здесь" is info
// because DEBUG wins before the text is searched. "TESSARO_ERROR x" has no whole word, since the
// underscore glues it, yet becomes error through its text. "INFO_X glued" has neither, so it keeps
// the stream's warn.
TEST(LogClassify, LevelWordThenTextThenStream) {
  struct Case {
    const char* line;
    L stream;
    L expect;
  };
  const Case cases[] = {
      {"TESSARO ERROR: x", L::info, L::error},
      {"INFO: no error here", L::info, L::info},
      {"somename - INFO - context created", L::warn, L::info},
      {"Traceback (most recent call last):", L::warn, L::error},
      {"TESSARO_ERROR x", L::info, L::error},
      {"Ошибка чтения", L::info, L::error},
      {"a line without any such sign", L::warn, L::warn},
      {"a line without any such sign", L::info, L::info},
      {"WARNING: disk", L::info, L::warn},
      {"DEBUG: ошибка не здесь", L::warn, L::info},
      {"ПРЕДУПРЕЖДЕНИЕ: кэш", L::info, L::warn},
      {"x FATAL y", L::info, L::error},
      {"CRITICAL", L::info, L::error},
      {"WARNINGS: only text", L::info, L::warn},        // no whole word; "warn" in the text
      {"—INFO— punctuation bounds", L::warn, L::info},  // an em dash is no word character
      {"ЖINFO a Cyrillic letter is", L::warn, L::warn},
      {"INFO_X glued with an underscore", L::warn, L::warn},
      {"libfoo: warn: low", L::info, L::warn},
      {"ERRORLESS but error in text", L::info, L::error},
      {"", L::warn, L::warn},
  };
  for (const Case& c : cases) EXPECT_EQ(classify_line(c.line, c.stream), c.expect) << c.line;
}

// Only whole words in capitals count: "ERRORS WARN" yields WARN and "Error INFO" yields INFO. A
// letter such as é touching the word spoils it, while « or a stray 0xff byte bounds it. The 0xff
// row splits its literal because a hex escape would otherwise swallow the E of ERROR as another
// digit.
TEST(LogClassify, LeftmostWholeWordAndWarningBeforeWarn) {
  struct Case {
    const char* line;
    const char* token;  // nullptr: none
  } cases[] = {
      {"x INFO then ERROR", "INFO"},
      {"a WARNING b", "WARNING"},
      {"WARN", "WARN"},
      {"(ERROR)", "ERROR"},
      {"ERRORS WARN", "WARN"},
      {"Error INFO", "INFO"},
      {"TESSARO_ERROR", nullptr},
      {"éDEBUG", nullptr},
      {"DEBUGé", nullptr},
      {"«FATAL»", "FATAL"},
      {"INFO2 DEBUG", "DEBUG"},
      {"\xff"
       "ERROR",
       "ERROR"},
  };
  for (const auto& c : cases) {
    const auto tok = level_token(c.line);
    if (c.token) {
      // A fatal check, since the next line dereferences the token.
      ASSERT_TRUE(tok) << c.line;
      EXPECT_EQ(*tok, c.token) << c.line;
    } else {
      // The message dereferences tok only when the check fails, and then it holds a value.
      EXPECT_FALSE(tok) << c.line << " -> " << *tok;
    }
  }
}

TEST(LogBufferTest, AddTrimsIgnoresBlanksAndDropsTheOldest) {
  LogBuffer buf;
  buf.add(L::info, "a\r\n\r\n");
  buf.add(L::info, " \t\r\n");
  buf.add(L::info, "");
  EXPECT_EQ(contents(buf), (std::vector<std::pair<L, std::string>>{{L::info, "a"}}));
  // Without this the record "a" would count towards the limit and the dropped total below would be
  // 6.
  buf.clear();
  // Numbers 0 to 2004 make 2005 records, even ones errors and odd ones warnings. The limit of 2000
  // pushes out 0 to 4, leaving 5 to 2004 with 1000 of each level, so the counts must follow the
  // kept records and not everything ever added.
  for (int i = 0; i < 2005; ++i) buf.add(i % 2 ? L::warn : L::error, std::to_string(i));
  EXPECT_EQ(buf.size(), 2000u);
  EXPECT_EQ(buf.dropped(), 5u);
  EXPECT_EQ(buf.records().front().text, "5");
  EXPECT_EQ(buf.records().back().text, "2004");
  EXPECT_EQ(tri(buf.counts()), Tri(1000, 1000, 0));
  buf.clear();
  EXPECT_EQ(buf.size(), 0u);
  EXPECT_EQ(buf.dropped(), 0u);
  EXPECT_EQ(tri(buf.counts()), Tri(0, 0, 0));
}

TEST(LogBufferTest, TextAndCounts) {
  LogBuffer buf;
  EXPECT_EQ(buf.text(), "");
  buf.add(L::info, "a");
  buf.add(L::error, "b");
  // Line feeds stand between records, with none after the last.
  EXPECT_EQ(buf.text(), "[INFO] a\n[ERROR] b");
  buf.add(L::warn, "c");
  buf.add(L::info, "d");
  EXPECT_EQ(buf.text(), "[INFO] a\n[ERROR] b\n[WARN] c\n[INFO] d");
  EXPECT_EQ(tri(buf.counts()), Tri(1, 1, 2));
}

TEST(LogBufferTest, ViewCopiesOnlyWhatIsNewAndFollowsClearAndOverflow) {
  // A capacity of four lets nine records overflow the buffer between two syncs.
  LogBuffer buf(4);
  LogView view;
  EXPECT_FALSE(buf.sync(view));
  buf.add(L::info, "1");
  buf.add(L::error, "2");
  EXPECT_TRUE(buf.sync(view));
  // A second sync with nothing added reports no change.
  EXPECT_FALSE(buf.sync(view));
  ASSERT_EQ(view.size(), 2u);
  // Remembered to show that serials keep counting across the records that overflow drops.
  const uint64_t first_serial = view[0].serial;
  for (int i = 3; i <= 9; ++i) buf.add(L::warn, std::to_string(i));
  EXPECT_TRUE(buf.sync(view));
  ASSERT_EQ(view.size(), 4u);
  EXPECT_EQ(view[0].text, "6");
  EXPECT_EQ(view[3].text, "9");
  // Nine records went in and 6 to 9 remain. Record 6 came five after record 1, so its serial is
  // five higher, and records 1 to 5 are the five dropped ones. The view had copied 1 and 2 and
  // must let go of both, which also takes the error out of its counts.
  EXPECT_EQ(view[0].serial, first_serial + 5);
  EXPECT_EQ(view.dropped(), 5u);
  EXPECT_EQ(tri(view.counts()), Tri(0, 4, 0));
  EXPECT_EQ(view.text(), buf.text());
  buf.clear();
  // Added before the next sync, so the view meets a buffer that is not empty and must still notice
  // the clear and discard its four old records.
  buf.add(L::info, "fresh");
  EXPECT_TRUE(buf.sync(view));
  ASSERT_EQ(view.size(), 1u);
  EXPECT_EQ(view[0].text, "fresh");
  EXPECT_EQ(view.dropped(), 0u);
  EXPECT_EQ(tri(view.counts()), Tri(0, 0, 1));
  buf.clear();
  // A clear alone counts as a change, though there is nothing to copy.
  EXPECT_TRUE(buf.sync(view));
  EXPECT_TRUE(view.empty());

  // Many records at once come over in several turns of the lock.
  LogBuffer big;
  LogView copy;
  for (int i = 0; i < 1000; ++i) big.add(L::info, std::to_string(i));
  EXPECT_TRUE(big.sync(copy));
  EXPECT_EQ(copy.text(), big.text());
  // The second batch brings the total to 4500 and leaves 2500 to 4499. Everything the view copied
  // before (0 to 999) is gone by then, as are 1000 to 2499, which it never saw; its dropped count
  // must still reach 2500.
  for (int i = 1000; i < 4500; ++i) big.add(i % 3 ? L::info : L::error, std::to_string(i));
  EXPECT_TRUE(big.sync(copy));
  EXPECT_EQ(copy.size(), LOG_LIMIT);
  EXPECT_EQ(copy.text(), big.text());
  EXPECT_EQ(tri(copy.counts()), tri(big.counts()));
  EXPECT_EQ(copy.dropped(), 2500u);
}

// Pieces are joined until a line feed arrives, and flush() hands over what is still pending. Lines
// that are empty or hold only blanks leave no record, whether ended by a line feed or by a flush.
TEST(StreamTeeTest, LinesArriveWholeAndOnlyWhole) {
  struct Case {
    std::vector<std::string> writes;
    bool flush;
    std::vector<std::string> expect;
  };
  const Case cases[] = {
      {{"abc"}, false, {}},
      {{"abc"}, true, {"abc"}},
      {{"a\nb\n"}, false, {"a", "b"}},
      {{"a", "\n"}, false, {"a"}},
      {{"line\r\n"}, false, {"line"}},
      {{"\n\n"}, false, {}},
      {{"x\n", "  \t", "\n"}, true, {"x"}},
      {{"par", "tial\nrest"}, false, {"partial"}},
      {{"par", "tial\nrest"}, true, {"partial", "rest"}},
      {{"   "}, true, {}},
  };
  for (const Case& c : cases) {
    LogBuffer buf;
    StreamTee tee(buf, L::info);
    // The tee reports the full size as written even when the line is incomplete and nothing has
    // reached the buffer.
    for (const std::string& w : c.writes) EXPECT_EQ(tee.write(w), w.size());
    if (c.flush) tee.flush();
    std::vector<std::string> got;
    for (const LogRecord& r : buf.records()) got.push_back(r.text);
    EXPECT_EQ(got, c.expect) << ::testing::PrintToString(c.writes);
  }
}

TEST(StreamTeeTest, AnnouncedLinesKeepTheirLevelAndRunawayLinesAreCut) {
  LogBuffer buf;
  StreamTee tee(buf, L::info);
  // Our own report line holds an error word but is no error.
  tee.expect(L::info, "Запись готова, ошибки: нет");
  // An announcement whose line never comes must not block the ones queued after it.
  tee.expect(L::error, "lost line that never arrives");
  tee.expect(L::warn, "TESSARO: second");
  tee.write(
      "Запись готова, ошибки: нет\nforeign error here\nTESSARO: second\r\nЗапись готова, ошибки: нет\n");
  // An announcement is used up by one line. The last line repeats the first, but without a second
  // announcement it is classified by its text and becomes an error.
  EXPECT_EQ(contents(buf),
            (std::vector<std::pair<L, std::string>>{{L::info, "Запись готова, ошибки: нет"},
                                                    {L::error, "foreign error here"},
                                                    {L::warn, "TESSARO: second"},
                                                    {L::error, "Запись готова, ошибки: нет"}}));
  buf.clear();
  // A writer that never ends its line: cut at LOG_MAX_LINE, on a character
  // boundary, the rest stays pending.
  std::string runaway;
  while (runaway.size() < 2 * LOG_MAX_LINE + 10) runaway += "ж";
  tee.write(runaway);
  const auto recs = buf.records();
  ASSERT_EQ(recs.size(), 2u);
  // Each "ж" takes two bytes in UTF-8, so a cut on a character boundary can hit LOG_MAX_LINE
  // exactly only because that limit is even.
  EXPECT_EQ(recs[0].text.size(), LOG_MAX_LINE);
  EXPECT_EQ(recs[1].text.size(), LOG_MAX_LINE);
  tee.flush();
  EXPECT_EQ(buf.records().back().text.size(), runaway.size() - 2 * LOG_MAX_LINE);
}

// The real capture of this process: installed once, both streams, each line
// once, our own lines with the level they were announced with.
TEST(LogInstall, TwiceTeesEachStreamOnce) {
  // The capture outlives the test: it feeds the process-wide buffer.
  LogBuffer& buf = LOG;
  // Holds only while nothing earlier in this process has installed the capture.
  EXPECT_FALSE(log_installed());
  EXPECT_EQ(&install(buf), &buf);
  EXPECT_EQ(&install(buf), &buf);
  EXPECT_TRUE(log_installed());
  std::printf("once on out\n");
  std::fprintf(stderr, "once on err\n");
  // Announced before it is printed, so the level is already waiting when the line comes through
  // the capture.
  note_own_line(L::info, "TESSARO: запись — ошибок нет");
  std::printf("TESSARO: запись — ошибок нет\n");
  // Writes to the descriptor itself, past stdio, as a library might.
  std::thread lib([] { write_fd(2, "lib: WARNING - from a thread\n"); });
  lib.join();
  log_record(L::error, "glfw", "X11: no display");
  log_sync();
  int out = 0, err = 0, own = 0, lib_lines = 0, sink = 0;
  for (const LogRecord& r : buf.records()) {
    // A hit at the right level adds 1 and one at a wrong level adds 100, so a total of exactly 1
    // proves both. 0 means the line was lost, 2 that it came twice.
    if (r.text == "once on out") out += r.level == L::info ? 1 : 100;
    if (r.text == "once on err") err += r.level == L::warn ? 1 : 100;
    if (r.text == "TESSARO: запись — ошибок нет") own += r.level == L::info ? 1 : 100;
    if (r.text == "lib: WARNING - from a thread") lib_lines += r.level == L::warn ? 1 : 100;
    if (r.text == "glfw: X11: no display") sink += r.level == L::error ? 1 : 100;
  }
  EXPECT_EQ(out, 1);
  EXPECT_EQ(err, 1);
  EXPECT_EQ(own, 1);
  EXPECT_EQ(lib_lines, 1);
  EXPECT_EQ(sink, 1);
}

TEST(LogCaptureTest, LibraryLineFromAThreadAppearsOnceAndReachesTheOriginal) {
  const testing::TempTree tree("logcap");
  const std::string file = tree.path("err.txt");
  LogBuffer buf;
  {
    // Declared before the capture so that it is destroyed after it: the capture lets go of
    // descriptor 2 while the redirection to the file is still in place.
    FdRedirect to_file(2, file);
    LogCapture cap(buf);
    ASSERT_TRUE(cap.tee(2, L::warn));
    EXPECT_TRUE(cap.tee(2, L::warn));  // already teed: nothing new
    EXPECT_TRUE(cap.has_original(2));
    std::thread lib([] {
      write_fd(2, "libGL: INFO - context ready\n");
      write_fd(2, "plain words\r\n");
      write_fd(2, "unterminated");
    });
    lib.join();
    // After the sync even the line without a line feed must be a record.
    cap.sync();
    EXPECT_EQ(contents(buf), (std::vector<std::pair<L, std::string>>{{L::info, "libGL: INFO - context ready"},
                                                                     {L::warn, "plain words"},
                                                                     {L::warn, "unterminated"}}));
  }
  // The file gets the raw bytes: the "\r\n" that the buffer trims is still there, and no line feed
  // is added at the end.
  EXPECT_EQ(read_file(file), "libGL: INFO - context ready\nplain words\r\nunterminated");
}

TEST(LogCaptureTest, FloodKeepsMemoryBoundedAndPassesEveryLineOn) {
  constexpr int LINES = 1000000;
  const testing::TempTree tree("logflood");
  const std::string file = tree.path("err.txt");
  LogBuffer buf;
  size_t peak = 0, base = 0;
  {
    FdRedirect to_file(2, file);
    LogCapture cap(buf);
    ASSERT_TRUE(cap.tee(2, L::warn));
    // Taken once the capture runs, so its own set-up does not count as growth.
    base = resident_bytes();
    std::atomic<bool> flooding{true};
    std::thread watch([&] {
      while (flooding) {
        peak = std::max(peak, resident_bytes());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    std::thread lib([] {
      char line[32];
      for (int i = 0; i < LINES; ++i) {
        // Six characters, seven digits and a line feed make 14 bytes for each line, which the size
        // and offset checks below rely on.
        const int n = std::snprintf(line, sizeof line, "flood %07d\n", i);
        write_fd(2, std::string_view(line, size_t(n)));
      }
    });
    lib.join();
    cap.sync();
    // Cleared after the sync, so the samples also cover the draining. The join that follows makes
    // peak readable here without a lock.
    flooding = false;
    watch.join();
  }
  EXPECT_EQ(buf.size(), LOG_LIMIT);
  EXPECT_EQ(buf.dropped(), size_t(LINES) - LOG_LIMIT);
  const auto recs = buf.records();
  // The last 2000 of a million lines are 998000 to 999999.
  EXPECT_EQ(recs.front().text, "flood 0998000");
  EXPECT_EQ(recs.back().text, "flood 0999999");
  EXPECT_EQ(recs.back().level, L::warn);
  // The 13 MB that went through may not stay: the buffer holds 2000 lines.
  // (AddressSanitizer keeps freed memory in quarantine, so not there.)
  if (!UNDER_ASAN && base > 0) {
    EXPECT_GE(peak, base);
    // The check above does not stop the test, so std::min keeps the unsigned subtraction from
    // wrapping when peak is below base.
    EXPECT_LT(peak - std::min(peak, base), size_t(8) << 20);
  }
  const std::string all = read_file(file);
  // Fatal, because compare() throws when its offset lies past the end of a file that came out
  // short.
  ASSERT_EQ(all.size(), size_t(LINES) * 14);
  size_t bad = 0;
  char expect[32];
  // Samples 1004 lines over the whole file. Line i must start at byte i * 14, so a byte lost or
  // doubled earlier shifts the later samples and shows up.
  for (int i = 0; i < LINES; i += 997) {
    std::snprintf(expect, sizeof expect, "flood %07d\n", i);
    bad += all.compare(size_t(i) * 14, 14, expect) != 0;
  }
  EXPECT_EQ(bad, 0u);
}

}  // namespace
}  // namespace tessaro
