/*
 * Counts finished items and reports them as one bar redrawn in place on a terminal, or as a line
 * per item elsewhere. Worker threads share the count and the stream under one mutex; draw_locked
 * expects its caller to hold it, and bar_text only formats what it is given. Two helpers choose
 * and parse the number of jobs.
 */
#include "app/cli/progress.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "platform/format.h"

namespace tessaro {

Progress::Progress(size_t total, std::FILE* out, bool terminal)
    : total_(total), out_(out), terminal_(terminal), start_(std::chrono::steady_clock::now()), last_draw_() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (terminal_) draw_locked(true);
}

size_t Progress::done() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return done_;
}

std::string Progress::bar_text(size_t done, size_t total, double seconds, int width) {
  const double frac = total ? double(done) / double(total) : 1.0;
  // 50 of 200 in 30 cells gives 7.5, cut to 7. The clamp matters when done exceeds total: width -
  // filled would go negative and wrap as a size_t.
  const int filled = std::clamp(int(frac * width), 0, width);
  std::string s = "[" + std::string(size_t(filled), '#') + std::string(size_t(width - filled), '.') + "] ";
  s += std::to_string(done) + "/" + std::to_string(total);
  const double rate = seconds > 0 ? double(done) / seconds : 0.0;
  char buf[64];
  std::snprintf(buf, sizeof buf, "  %.1f/s", rate);
  s += buf;
  if (done < total && rate > 0) {
    // 50 of 200 after 20 s is 2.5/s, so the remaining 150 take 60 s, shown as "1:00 left".
    const long left = std::lround(double(total - done) / rate);
    std::snprintf(buf, sizeof buf, "  %ld:%02ld left", left / 60, left % 60);
    s += buf;
  } else if (done < total) {
    s += "  --:-- left";
  }
  return s;
}

void Progress::draw_locked(bool force) {
  const auto now = std::chrono::steady_clock::now();
  // Limits unforced redraws to about ten a second, however fast items finish.
  if (!force && now - last_draw_ < std::chrono::milliseconds(100)) return;
  last_draw_ = now;
  const double secs = std::chrono::duration<double>(now - start_).count();
  // \r and clearing to the end of the line redraw the bar in place.
  const std::string s = "\r" + bar_text(done_, total_, secs, 30) + "\x1b[K";
  std::fwrite(s.data(), 1, s.size(), out_);
  std::fflush(out_);
}

void Progress::item_done(const std::string& line, bool failed) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++done_;
  if (!terminal_) {
    std::fwrite(line.data(), 1, line.size(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
    return;
  }
  if (failed) {
    const std::string s = "\r\x1b[K" + line + "\n";
    std::fwrite(s.data(), 1, s.size(), out_);
    // Forced, because the failure line has just replaced the bar and the time limit could leave it
    // undrawn.
    draw_locked(true);
    return;
  }
  draw_locked(done_ == total_);
}

void Progress::finish() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!terminal_) return;
  draw_locked(true);
  std::fputc('\n', out_);
  std::fflush(out_);
}

int default_jobs() {
  const unsigned n = std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 when the count is unknown; 256 is also the limit of
  // parse_jobs.
  return n == 0 ? 1 : int(std::min(n, 256u));
}

int parse_jobs(const std::string& text) {
  // Three digits at most keep v under 1000, so it cannot overflow; "0256" is refused too.
  if (text.empty() || text.size() > 3) return 0;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + (c - '0');
  }
  return v >= 1 && v <= 256 ? v : 0;
}

}  // namespace tessaro
