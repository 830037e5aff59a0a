// The windowed-test harness: a private Xvfb per test process, and runs of
// the real program with a clean environment.
#include "app/windowed/harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stb_image.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/scratch.h"

// Runs the real program as a child process and gathers what it leaves behind: exit code, printed
// lines, window title and screenshot. The first run, or the first request for the display name,
// starts the process-wide X server, whose name each run then receives through its environment. A
// run builds its environment and arguments, forks, optionally drives the window by script, waits
// until a deadline, and only then reads the output and the picture. The display and the list of
// scratch folders are function-local statics, so both last until the test process exits.
extern char** environ;

namespace tessaro::testing {

namespace {

namespace fs = std::filesystem;

// One Xvfb for the whole test process, started on first use.
class Display {
 public:
  // Xvfb picks a free display number itself and writes it, followed by a newline, to the pipe
  // named by -displayfd. Reading that line also shows that the server is up, so no display number
  // is fixed in advance and no sleep is needed.
  Display() {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      close(fds[0]);
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
             "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    // The parent must drop its copy of the write end. Otherwise a server that dies early would
    // never produce end of file, and the loop below would wait the full 20 seconds instead of
    // stopping at n <= 0.
    close(fds[1]);
    std::string got;
    pollfd p{fds[0], POLLIN, 0};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (got.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      if (poll(&p, 1, 200) > 0) {
        char buf[32];
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, size_t(n));
      }
    }
    close(fds[0]);
    if (got.find('\n') == std::string::npos) {
      // The destructor does not run for an object whose constructor throws, so the child has to be
      // stopped and reaped here.
      stop();
      throw std::runtime_error("Xvfb did not report a display");
    }
    // A reply of "99" and a newline becomes ":99".
    name_ = ":" + got.substr(0, got.find('\n'));
  }
  ~Display() { stop(); }
  const std::string& name() const { return name_; }

 private:
  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  pid_t pid_ = -1;
  std::string name_;
};

Display& display() {
  // If the constructor throws, the static stays uninitialised and the next call tries to start a
  // server again.
  static Display d;
  return d;
}

// Scratch folders of this process, removed at exit.
struct Scratch {
  std::vector<std::string> dirs;
  ~Scratch() {
    if (std::getenv("TESSARO_KEEP_SCRATCH")) return;
    // The error_code overload keeps a failed removal from throwing out of the destructor during
    // exit.
    std::error_code ec;
    for (const std::string& d : dirs) fs::remove_all(d, ec);
  }
};
Scratch& scratch() {
  static Scratch s;
  return s;
}

uint32_t be32(const unsigned char* p) {
  // The first bytes are widened before shifting, since a byte of 128 or more shifted by 24 would
  // not fit a signed int. Bytes 0, 0, 1, 2 give 258.
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// tEXt and iTXt chunks of a PNG file, in order (compressed iTXt skipped).
std::vector<std::pair<std::string, std::string>> png_texts(const std::string& bytes) {
  std::vector<std::pair<std::string, std::string>> out;
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  // Skips the 8-byte PNG signature. Each chunk is a 4-byte length, a 4-byte type, the data and a
  // 4-byte checksum, hence the 12 below: a 13-byte header chunk at 8 puts the next one at 33.
  size_t pos = 8;
  while (pos + 12 <= bytes.size()) {
    const uint32_t len = be32(b + pos);
    const std::string type(bytes, pos + 4, 4);
    // A chunk cut short ends the walk, and the texts found before it are kept.
    if (pos + 12 + len > bytes.size()) break;
    const std::string data(bytes, pos + 8, len);
    const size_t nul = data.find('\0');
    if (type == "tEXt" && nul != std::string::npos) {
      out.emplace_back(data.substr(0, nul), data.substr(nul + 1));
    } else if (type == "iTXt" && nul != std::string::npos && nul + 2 < data.size() && data[nul + 1] == 0) {
      // After the keyword's NUL come the compression flag and method, so the language tag starts
      // at nul + 3. The text begins after two more NULs, which end the language tag and the
      // translated keyword.
      size_t lang_end = data.find('\0', nul + 3);
      size_t key_end = lang_end == std::string::npos ? lang_end : data.find('\0', lang_end + 1);
      if (key_end != std::string::npos) out.emplace_back(data.substr(0, nul), data.substr(key_end + 1));
    }
    if (type == "IEND") break;
    pos += 12 + len;
  }
  return out;
}

// Caches the program may keep between runs (the interface font's atlas,
// Mesa's shader cache), shared by every run of the tests beside the test
// binary: a cold font atlas costs seconds per start.
std::string shared_cache_dir() {
  static const std::string dir = [] {
    std::error_code ec;
    // Resolves the test binary's own path, so the cache does not depend on the working directory.
    // If the link cannot be read, the system's temporary folder is used.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    fs::path d = (ec ? fs::temp_directory_path() : exe.parent_path()) / "app_tests_cache";
    fs::create_directories(d, ec);
    return d.string();
  }();
  return dir;
}

std::string poll_title(const std::string& display_name) {
  std::string cmd =
      "DISPLAY=" + display_name + " xdotool search --name 'Quillmark View' getwindowname 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
  if (!p) return {};
  std::string out;
  char buf[512];
  while (fgets(buf, sizeof buf, p.get())) out += buf;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  // With several matching windows only the first title is returned; with none the result is empty.
  return out.substr(0, out.find('\n'));
}

}  // namespace

std::optional<Shot> read_shot(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string bytes = ss.str();
  int w = 0, h = 0, ch = 0;
  // The last argument forces three channels, so the buffer is always width * height * 3 bytes
  // whatever the file holds.
  unsigned char* px = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(bytes.data()),
                                            int(bytes.size()), &w, &h, &ch, 3);
  if (!px) return std::nullopt;
  Shot s;
  s.width = w;
  s.height = h;
  s.rgb.assign(px, px + size_t(w) * size_t(h) * 3);
  stbi_image_free(px);
  s.texts = png_texts(bytes);
  return s;
}

std::array<int, 3> Shot::at(int x, int y) const {
  // Rows are stored top to bottom without padding. There is no range check, so callers must pass a
  // point inside the picture.
  const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 3;
  return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

// Averages a square of side 2r + 1, leaving out points beyond the edges: at (0, 0) with r = 1 only
// four pixels count. A square wholly outside gives zeros.
std::array<double, 3> Shot::mean(int x, int y, int r) const {
  std::array<double, 3> sum{0, 0, 0};
  int n = 0;
  for (int yy = y - r; yy <= y + r; ++yy)
    for (int xx = x - r; xx <= x + r; ++xx) {
      if (xx < 0 || yy < 0 || xx >= width || yy >= height) continue;
      auto c = at(xx, yy);
      for (int k = 0; k < 3; ++k) sum[k] += c[k];
      ++n;
    }
  for (double& v : sum) v = n ? v / n : 0;
  return sum;
}

size_t Shot::count_near(std::array<int, 3> want, int tol) const {
  size_t n = 0;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3)
    n += std::abs(rgb[i] - want[0]) <= tol && std::abs(rgb[i + 1] - want[1]) <= tol &&
         std::abs(rgb[i + 2] - want[2]) <= tol;
  return n;
}

Shot Shot::crop(int x, int y, int w, int h) const {
  Shot out;
  const int x0 = std::clamp(x, 0, width), y0 = std::clamp(y, 0, height);
  // The lower bounds x0 and y0 keep the size from going negative. In a picture 1280 wide, x = 1270
  // with w = 20 gives 10 columns. The texts are not carried over.
  const int x1 = std::clamp(x + w, x0, width), y1 = std::clamp(y + h, y0, height);
  out.width = x1 - x0;
  out.height = y1 - y0;
  for (int yy = y0; yy < y1; ++yy) {
    const auto* row = rgb.data() + (size_t(yy) * size_t(width) + size_t(x0)) * 3;
    out.rgb.insert(out.rgb.end(), row, row + size_t(out.width) * 3);
  }
  return out;
}

bool ViewerResult::has_line(const std::string& exact) const {
  for (const std::string& l : lines)
    if (l == exact) return true;
  return false;
}

std::string ViewerResult::line_starting(const std::string& prefix) const {
  for (const std::string& l : lines)
    if (l.rfind(prefix, 0) == 0) return l;
  return {};
}

std::string ViewerResult::all_lines() const {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

std::string display_name() { return display().name(); }

std::string fixture_dir() {
  std::string d = scratch_dir("fixture");
  scratch().dirs.push_back(d);
  return d;
}

ViewerResult run_viewer(const ViewerRun& run) {
  const std::string disp = display().name();
  ViewerResult res;
  res.scratch = scratch_dir("run");
  scratch().dirs.push_back(res.scratch);
  const std::string out_path = res.scratch + "/output.txt";
  const std::string shot_path = res.scratch + "/shot.png";

  std::vector<std::pair<std::string, std::string>> env = {
      {"DISPLAY", disp},
      {"LIBGL_ALWAYS_SOFTWARE", "1"},
      {"HOME", res.scratch},
      {"XDG_CONFIG_HOME", res.scratch + "/config"},
      {"XDG_DATA_HOME", res.scratch + "/data"},
      {"XDG_CACHE_HOME", shared_cache_dir()},
      {"APPDATA", res.scratch + "/appdata"},
  };
  if (run.frames > 0) env.emplace_back("TESSARO_SELFTEST_FRAMES", std::to_string(run.frames));
  if (run.screenshot) env.emplace_back("TESSARO_SELFTEST_SHOT", shot_path);
  // Later entries win, because the child sets them in order with overwriting on. A run can
  // therefore replace any default above, such as APPDATA.
  env.insert(env.end(), run.env.begin(), run.env.end());
  if (run.script) add_interaction_env(env);

  std::vector<std::string> argv_s = {TESSARO_BINARY};
  argv_s.insert(argv_s.end(), run.args.begin(), run.args.end());

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    std::vector<std::string> drop;
    // Names are collected first and unset afterwards, since unsetenv changes the very array being
    // walked. Dropping them keeps the caller's own TESSARO_ settings out of the run.
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "TESSARO_", 8) == 0) drop.emplace_back(*e, std::strchr(*e, '=') - *e);
    for (const std::string& name : drop) unsetenv(name.c_str());
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(fd, 1);
    dup2(fd, 2);
    if (fd > 2) close(fd);
    if (null > 2) close(null);
    // Closed after the redirection, so the program starts with no standard output or error at all.
    if (run.closed_streams) {
      close(1);
      close(2);
    }
    if (chdir((run.cwd.empty() ? res.scratch : run.cwd).c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    // The pointers refer into argv_s, which must stay unchanged until execv. No PATH search is
    // done, and a relative program path would be resolved from the folder just entered.
    for (std::string& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }

  // Fixed before the script runs, so time spent on interaction counts against timeout_s.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(run.timeout_s);
  if (run.script) run_interaction(run, disp, pid, out_path, deadline);
  int status = 0;
  bool exited = false;
  while (!exited) {
    // Does not block, which leaves room to check the deadline and poll the title between looks.
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      exited = true;
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      // The killed child is still reaped, but exited stays false, so a timeout reports -1, as does
      // death by a signal.
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    if (run.watch_title) {
      std::string t = poll_title(disp);
      // Keeps the last non-empty title, so a poll that finds no window does not erase it.
      if (!t.empty()) res.title = t;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  res.exit_code = exited && WIFEXITED(status) ? WEXITSTATUS(status) : -1;

  std::ifstream in(out_path);
  for (std::string line; std::getline(in, line);) res.lines.push_back(line);
  if (run.screenshot) res.shot = read_shot(shot_path);
  return res;
}

}  // namespace tessaro::testing
