// The tools' honesty about their output, run in child processes: standard
// output that cannot be written (a link to /dev/full) fails the tool, an
// export never replaces or removes what it should not, and special files
// given as input fail at once. The test command runs as root: device nodes
// are only ever reached through links in a scratch folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>

#include "app/cli/cli.h"
#include "formats/texture.h"
#include "platform/fs.h"
#include "platform/lookup.h"
#include "support/memory_limit.h"
#include "support/scene_writer.h"
#include "support/texture_writer.h"
#include "support/writer.h"

namespace tessaro {
namespace {

// Runs the tool with standard output going to `out_path` (when given); the
// exit code and what it printed on standard error.
std::string run_tool_in_child(const std::vector<std::string>& args, const std::string& out_path = {}) {
  return testing::run_limited(0, 30, [&] {
    if (!out_path.empty()) {
      const int fd = ::open(out_path.c_str(), O_WRONLY);
      if (fd < 0 || ::dup2(fd, 1) < 0) return std::string("cannot open ") + out_path;
    }
    std::FILE* err = std::tmpfile();
    ::dup2(::fileno(err), 2);
    const std::optional<int> rc = run_tool(args);
    std::fflush(stderr);
    std::rewind(err);
    std::string text(8192, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), err));
    return "rc=" + std::to_string(rc.value_or(-1)) + " " + text;
  });
}

std::set<std::string> names_in(const std::string& dir) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(fs_path(dir)))
    out.insert(path_utf8(e.path().filename()));
  return out;
}

std::string model(const testing::TempTree& t) {
  testing::SkiDesc d;
  d.meshes = {testing::make_box("body", {0, 0, 0}, {1, 1, 1}, false)};
  return t.file("m/m.ski", testing::write_ski(d));
}

TEST(CliOutput, AStandardOutputThatCannotBeWrittenFailsTheTool) {
  testing::TempTree t("cli_full");
  const std::string ski = model(t);
  const std::string full = t.path("full");
  ASSERT_EQ(::symlink("/dev/full", full.c_str()), 0);
  const std::vector<std::vector<std::string>> runs = {
      {"--info", ski}, {"--info", "--json", ski}, {"--dump", ski}, {"--card", ski}, {"--help"}};
  for (const auto& args : runs) {
    const std::string got = run_tool_in_child(args, full);
    EXPECT_EQ(got.rfind("rc=1 ", 0), 0u) << args[0] << ": " << got;
    EXPECT_NE(got.find("TESSARO: стандартный вывод не записан"), std::string::npos) << args[0] << ": " << got;
  }
  // The same tools with a writable output succeed.
  EXPECT_EQ(run_tool_in_child({"--info", ski}, "/dev/null").rfind("rc=0 ", 0), 0u);
}

TEST(CliOutput, TextureExportsReplaceOnlyAWholeRegularFile) {
  testing::TempTree t("cli_texture_out");
  const std::string in = t.file("a.png", testing::png(testing::pattern_image(64, 64)));
  // A link to a device as OUT: refused, and neither the link nor the
  // device is touched.
  const std::string full = t.path("full.png");
  ASSERT_EQ(::symlink("/dev/full", full.c_str()), 0);
  std::string got = run_tool_in_child({"--texture", in, full}, "/dev/null");
  EXPECT_EQ(got.rfind("rc=1", 0), 0u) << got;
  struct stat st {};
  ASSERT_EQ(::lstat(full.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));

  // A write that fails half way (the file size limit, as a full disk)
  // keeps the previous export and leaves no temporary file.
  const std::string out = t.file("out.png", "previous export");
  got = testing::run_limited(0, 30, [&] {
    struct rlimit small {};
    ::getrlimit(RLIMIT_FSIZE, &small);
    small.rlim_cur = 1000;
    ::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &small);
    return std::to_string(run_tool({"--texture", in, out}).value_or(-1));
  });
  EXPECT_EQ(got, "1");
  EXPECT_EQ(read_file(out), "previous export");
  EXPECT_EQ(names_in(t.root()), (std::set<std::string>{"a.png", "full.png", "out.png"}));

  // A whole export replaces it.
  EXPECT_EQ(run_tool_in_child({"--texture", in, out}, "/dev/null").rfind("rc=0", 0), 0u);
  EXPECT_EQ(decode_texture(read_file(out)).width, 64);
}

TEST(CliOutput, SpecialFilesAsInputFailAtOnce) {
  testing::TempTree t("cli_fifo");
  const std::string fifo = t.path("f.ecm");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string zero = t.path("z.dds");
  ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
  const std::vector<std::vector<std::string>> runs = {{"--dump", fifo},
                                                      {"--roundtrip", fifo},
                                                      {"--info", fifo},
                                                      {"--texture", zero, t.path("o.png")},
                                                      {"--texture", fifo, t.path("o.png")}};
  for (const auto& args : runs) {
    const std::string got = run_tool_in_child(args, "/dev/null");
    EXPECT_NE(got, "timed out") << args[0];
    EXPECT_NE(got.rfind("rc=0", 0), 0u) << args[0] << ": " << got;
  }
  EXPECT_FALSE(is_file(t.path("o.png")));
}

}  // namespace
}  // namespace tessaro
