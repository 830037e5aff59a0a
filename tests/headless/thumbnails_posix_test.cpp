// --thumbnails over a generated client folder (POSIX: the killed run forks): every picture, the contact
// sheet's cards and failure rows, a second run that writes nothing, a
// changed file that redraws its model only, and a run killed half-way that
// completes when started again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "formats/texture.h"
#include "headless/thumbnails.h"
#include "headless/tools.h"
#include "platform/fs.h"
#include "support/demo_writer.h"
#include "support/scratch.h"

namespace tessaro {
namespace {

namespace fs = std::filesystem;
using testing::TempTree;

// The two lists partition the models, so their sizes give the totals the tests expect: 46 pictures
// and 4 failures out of 50.
struct Tree {
  std::vector<std::string> good;    // entry files, relative to the root
  std::vector<std::string> broken;  // entry files, relative to the root
};

// 50 model folders at depths 1 to 3: 46 copies of the demo, one with a name
// that needs escaping, and 4 broken ones; plus a symbolic link to a model
// folder and a folder without models.
Tree make_tree(const std::string& root) {
  Tree t;
  const std::string base = root + "/_proto";
  testing::write_demo(base);
  for (int i = 0; i < 46; ++i) {
    // For example i = 7 gives c1/sub/m7 and i = 4 gives c1/m4. The index in the last part keeps
    // the folders distinct.
    std::string rel = "c" + std::to_string(i % 3) + (i % 2 ? "/sub" : "") + "/m" + std::to_string(i);
    // This name holds a space, an ampersand, angle brackets and a non-ASCII letter, so it
    // exercises both the HTML escaping and the link encoding in one real folder.
    if (i == 5) rel = "c2/m & <é> 5";
    fs::create_directories(root + "/" + rel);
    // The target folder already exists, so the contents of the prototype land directly in it and
    // the entry file is rel/demo.ecm.
    fs::copy(base, root + "/" + rel, fs::copy_options::recursive);
    t.good.push_back(rel + "/demo.ecm");
  }
  // The prototype is itself a complete model under the root. Left in place it would be found as a
  // 51st model and upset the counts.
  fs::remove_all(base);
  for (int i = 0; i < 4; ++i) {
    const std::string rel = "bad/b" + std::to_string(i);
    fs::create_directories(root + "/" + rel);
    std::ofstream(root + "/" + rel + "/b" + std::to_string(i) + ".ski") << "SKI broken " << i;
    t.broken.push_back(rel + "/b" + std::to_string(i) + ".ski");
  }
  // The link sits next to real models and points at c0/m0. Following it would draw that model
  // twice; check_complete expects no c1/linked in the output.
  fs::create_directory_symlink(root + "/c0/m0", root + "/c1/linked");
  fs::create_directories(root + "/empty/none");
  return t;
}

// Works on bytes, so %C3%A9 turns back into the two UTF-8 bytes of one letter. A percent sign with
// fewer than two characters after it is kept as it is, and non-hex digits make std::stoi throw.
std::string percent_decode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out += char(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string html_unescape(std::string s) {
  // The ampersand entity comes last on purpose: &amp;lt; must end as the text &lt;. Decoding it
  // first would produce a new entity that the later steps would turn into a bare bracket.
  const std::pair<const char*, const char*> ents[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
  for (const auto& [from, to] : ents)
    for (size_t p; (p = s.find(from)) != std::string::npos;) s.replace(p, std::strlen(from), to);
  return s;
}

// All three maps are keyed by the unescaped model path as the sheet shows it, which is root + "/"
// + rel in these tests.
struct Sheet {
  std::map<std::string, std::string> cards;   // copied path -> picture link (decoded)
  std::map<std::string, std::string> names;   // copied path -> shown name
  std::map<std::string, std::string> errors;  // path -> error text
};

// The patterns follow the sheet's markup exactly. A card or row whose markup differs is skipped
// without an error here and surfaces later as a wrong count in check_complete, so a change to the
// markup needs a change here too.
Sheet parse_sheet(const std::string& html) {
  Sheet s;
  const std::regex card(
      "<div class=\"card\"><a href=\"([^\"]*)\"><img src=\"([^\"]*)\" alt=\"([^\"]*)\"></a><div "
      "class=\"name\">([^<]*)</div><div class=\"counts\">([^<]*)</div><div class=\"path\" title=\"path to "
      "copy\">([^<]*)</div></div>");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), card); it != std::sregex_iterator(); ++it) {
    const std::string path = html_unescape((*it)[6]);
    // The card's link and its image must point at the same picture, which is why one decoded value
    // is enough for the map.
    EXPECT_EQ((*it)[1], (*it)[2]);
    EXPECT_NE(std::string((*it)[5]).find("2 meshes"), std::string::npos);
    s.cards[path] = percent_decode((*it)[2]);
    s.names[path] = html_unescape((*it)[4]);
  }
  const std::regex row(
      "<tr class=\"failure\"><td class=\"path\">([^<]*)</td><td class=\"error\">([^<]*)</td></tr>");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), row); it != std::sregex_iterator(); ++it)
    s.errors[html_unescape((*it)[1])] = html_unescape((*it)[2]);
  return s;
}

// Every file under `dir` with its modification time.
std::map<std::string, fs::file_time_type> snapshot(const std::string& dir) {
  std::map<std::string, fs::file_time_type> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out[e.path().string()] = e.last_write_time();
  return out;
}

int run_thumbs(const std::vector<std::string>& args, std::string* out = nullptr) {
  ::testing::internal::CaptureStdout();
  const int rc = headless_thumbnails(args);
  const std::string text = ::testing::internal::GetCapturedStdout();
  if (out) *out = text;
  return rc;
}

// Both tests use this for the final state, and both must have drawn at 128x96. A failed ASSERT
// leaves this function only; the calling test carries on.
void check_complete(const Tree& t, const std::string& root, const std::string& outdir) {
  const Sheet sheet = parse_sheet(read_file(outdir + "/index.html"));
  EXPECT_EQ(sheet.cards.size(), t.good.size());
  for (const std::string& rel : t.good) {
    const std::string entry = root + "/" + rel;
    // Stops here on a missing card, since the at() calls below would throw.
    ASSERT_TRUE(sheet.cards.count(entry)) << entry;
    EXPECT_EQ(sheet.names.at(entry), "demo");
    // The link is relative to the sheet and mirrors the model's folders.
    const std::string pic = sheet.cards.at(entry);
    EXPECT_EQ(pic, fs::path(rel).replace_extension(".png").generic_string());
    const Image img = decode_texture(read_file(outdir + "/" + pic));
    EXPECT_EQ(img.width, 128);
    EXPECT_EQ(img.height, 96);
  }
  EXPECT_EQ(sheet.errors.size(), t.broken.size());
  for (const std::string& rel : t.broken) {
    const std::string entry = root + "/" + rel;
    ASSERT_TRUE(sheet.errors.count(entry)) << entry;
    EXPECT_NE(sheet.errors.at(entry).find("FormatError('SKI:"), std::string::npos) << sheet.errors.at(entry);
    // A model that fails to load gets a row in the sheet but no picture file.
    EXPECT_FALSE(fs::exists(fs::path(outdir + "/" + rel).replace_extension(".png")));
  }
  EXPECT_FALSE(fs::exists(outdir + "/c1/linked"));
  // The whole path is searched, so outdir itself must not contain ".tmp" either.
  for (const auto& [path, when] : snapshot(outdir)) EXPECT_EQ(path.find(".tmp"), std::string::npos) << path;
}

TEST(Thumbnails, SheetOfEveryModelThenNothingToDo) {
  TempTree tmp("thumbs");
  const std::string root = tmp.path("client"), outdir = tmp.path("sheet");
  const Tree t = make_tree(root);
  std::string text;
  // The result is 1 although 46 pictures were drawn, because the four broken models failed.
  EXPECT_EQ(run_thumbs({root, outdir, "--size", "128x96", "--jobs", "2"}, &text), 1) << text;
  EXPECT_NE(text.find("моделей 50, рисовать 50, готово 0"), std::string::npos) << text;
  check_complete(t, root, outdir);

  const auto before = snapshot(outdir);
  EXPECT_EQ(run_thumbs({root, outdir, "--size", "128x96", "--jobs", "2"}, &text), 1);
  // Broken models have no picture to count as ready, so they are tried again on every run: 50 - 46
  // = 4.
  EXPECT_NE(text.find("моделей 50, рисовать 4, готово 46"), std::string::npos) << text;
  EXPECT_EQ(snapshot(outdir), before) << "a second run writes nothing";

  // A texture changed after its picture: that model alone is drawn again.
  const std::string tex = root + "/c0/m0/textures";
  // An hour ahead makes the textures newer than the picture whatever the resolution of the file
  // clock, with no need to sleep.
  for (const auto& e : fs::directory_iterator(tex))
    fs::last_write_time(e.path(), fs::file_time_type::clock::now() + std::chrono::hours(1));
  EXPECT_EQ(run_thumbs({root, outdir, "--size", "128x96"}, &text), 1);
  // The four broken models plus the touched one make 5, which leaves 45 ready.
  EXPECT_NE(text.find("рисовать 5, готово 45"), std::string::npos) << text;
  const auto after = snapshot(outdir);
  for (const auto& [path, when] : before)
    EXPECT_EQ(after.at(path) != when, path == outdir + "/c0/m0/demo.png") << path;
  // Another size is another picture.
  EXPECT_EQ(run_thumbs({root, outdir, "--size", "64x64", "--jobs", "2"}, &text), 1);
  // The 46 pictures on disk are up to date but have the wrong size, so none of them counts as
  // ready.
  EXPECT_NE(text.find("рисовать 50"), std::string::npos) << text;
}

TEST(Thumbnails, AKilledRunCompletesWhenStartedAgain) {
  TempTree tmp("thumbs_kill");
  const std::string root = tmp.path("client"), outdir = tmp.path("sheet");
  const Tree t = make_tree(root);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int null_fd = ::open("/dev/null", O_WRONLY);
    dup2(null_fd, 1);
    unsetenv("DISPLAY");
    // The child runs the real program, because a kill must not take the test process with it. One
    // job leaves more time between the fifth picture and the end of the run.
    execl(TESSARO_BINARY, TESSARO_BINARY, "--thumbnails", root.c_str(), outdir.c_str(), "--size", "128x96",
          "--jobs", "1", static_cast<char*>(nullptr));
    // Reached only if execl fails. _exit ends the child without running the test program's exit
    // handlers a second time.
    _exit(127);
  }
  // Killed once a few pictures are written, as a closed terminal would.
  auto pictures = [&] {
    // The folder may not exist yet while the child starts up, which simply counts as zero
    // pictures.
    size_t n = 0;
    std::error_code ec;
    if (fs::exists(outdir, ec))
      for (const auto& e : fs::recursive_directory_iterator(outdir, ec)) n += e.path().extension() == ".png";
    return n;
  };
  // The deadline keeps a child that never draws from hanging the test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (pictures() < 5 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child that had already finished stays unreaped until waitpid, so the kill does it no harm
  // and the status shows a normal exit, which fails here.
  ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before it could be interrupted";
  // The kill landed before the sheet existed, so the next run has to produce it from old and new
  // pictures together.
  EXPECT_FALSE(fs::exists(outdir + "/index.html"));
  const auto written = snapshot(outdir);
  ASSERT_GE(written.size(), 5u);

  std::string text;
  EXPECT_EQ(run_thumbs({root, outdir, "--size", "128x96", "--jobs", "2"}, &text), 1) << text;
  check_complete(t, root, outdir);
  const auto after = snapshot(outdir);
  size_t kept = 0;
  // Only finished pictures are compared; another file left by the killed run may vanish or change.
  // An unchanged time means the second run did not draw that picture again.
  for (const auto& [path, when] : written)
    if (path.size() > 4 && path.substr(path.size() - 4) == ".png")
      kept += after.count(path) && after.at(path) == when;
  EXPECT_GE(kept, 5u) << "pictures of the killed run are kept";
}

TEST(Thumbnails, EscapingAndLinks) {
  EXPECT_EQ(html_escape("a<b>&\"c'"), "a&lt;b&gt;&amp;&quot;c&#39;");
  // Slashes stay as separators while everything special within a name is encoded byte by byte, so
  // the accented letter takes two escapes.
  EXPECT_EQ(percent_encode_path("c2/m & <é> 5/demo.png"), "c2/m%20%26%20%3C%C3%A9%3E%205/demo.png");
  EXPECT_EQ(percent_encode_path("a#b?c%d"), "a%23b%3Fc%25d");
  std::string text;
  // Wrong arguments give 2, while a well-formed call on a folder that does not exist gives 1.
  EXPECT_EQ(run_thumbs({"only-one"}, &text), 2);
  EXPECT_EQ(run_thumbs({"a", "b", "--jobs", "0"}, &text), 2);
  EXPECT_EQ(run_thumbs({"/no/such/folder", "b"}, &text), 1);
}

}  // namespace
}  // namespace tessaro
