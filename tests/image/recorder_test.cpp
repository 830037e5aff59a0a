/*
 * Drives a recorder frame by frame from start to a published file, a failure or a cancellation. In
 * the main tests an in-memory file stands in for the disk and logs its calls in a shared journal,
 * which can also make writes fail or let a name be taken just before publication. Each `add_frame`
 * returns true when the recording has ended, whether well or badly, so the tests then look at
 * `error` and `result`. The last test runs the same flow through the real file writer and a real
 * folder.
 */
#include "image/recorder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "image/gif_decode.h"
#include "image/recording.h"
#include "platform/fs.h"
#include "support/image_fixture.h"
#include "support/scene_writer.h"

namespace tessaro {
namespace {

namespace fs = std::filesystem;

// Keeps the bytes in memory and publishes by creating the file, refusing a
// name that exists; `steal` names are created by "another program" just
// before the first publication, and `fail_at` fails the writes from that
// byte on.
struct Journal {
  // The journal lives outside the file objects, so a test can still read it once the recorder has
  // dropped its file. Paths are kept in call order.
  std::vector<std::string> opened, published;
  int discarded = 0;
  std::vector<std::string> steal;
  // The default is out of reach, so no write fails unless a test lowers it.
  size_t fail_at = SIZE_MAX;
};

class MemoryFile : public RecordingFile {
 public:
  explicit MemoryFile(Journal& j) : j_(j) {}
  std::string open(const std::string& path) override {
    j_.opened.push_back(path);
    return {};
  }
  bool write(const void* d, size_t n) override {
    // The write that would cross the limit is refused whole: with a limit of 3000 and 2990 bytes
    // held, adding 20 fails and 2990 stay. The message is kept for `write_error`, because `write`
    // itself can only return false.
    if (bytes_.size() + n > j_.fail_at) {
      err_ = "OSError: [Errno 28] No space left on device";
      return false;
    }
    bytes_.append(static_cast<const char*>(d), n);
    return true;
  }
  std::string publish(const std::string& path, bool* taken) override {
    // The list is cleared after one use, so a second attempt under another name meets only the
    // files already made.
    for (const std::string& s : j_.steal) std::ofstream(fs_path(s)) << "theirs";
    j_.steal.clear();
    // `taken` tells a name collision apart from other failures, which lets the caller try another
    // name. The bytes stay in memory, so the same object can be published again.
    if (fs::exists(fs_path(path))) {
      *taken = true;
      return "FileExistsError: [Errno 17] File exists: '" + path + "'";
    }
    std::ofstream(fs_path(path), std::ios::binary) << bytes_;
    j_.published.push_back(path);
    return {};
  }
  void discard() override { ++j_.discarded; }
  std::string write_error() const override { return err_; }

 private:
  Journal& j_;
  std::string bytes_, err_;
};

// `rec` is declared last because its callbacks reach the tree, the journal and `folder_error`
// through `this`. Members are destroyed in reverse order, so the recorder goes first while the
// journal its file refers to still exists. A copied Rig would keep callbacks pointing at the
// original.
struct Rig {
  testing::TempTree tree{"recorder"};
  Journal journal;
  std::string folder_error;  // when set, the folder cannot be had
  Recorder rec{[this] { return std::make_unique<MemoryFile>(journal); },
               [this](std::string* err) -> std::string {
                 // Read at call time, so a test can set the error after the Rig is built.
                 if (!folder_error.empty()) {
                   *err = folder_error;
                   return "";
                 }
                 return tree.root();
               }};
  std::string at(const std::string& name) { return path_utf8(fs_path(tree.root()) / fs_path(name)); }
  // Feeds frames until the recording ends; returns how many it took.
  int run(int w, int h, int limit = 1000) {
    // The frame that ends the recording is counted too. Reaching `limit` returns -1, which keeps a
    // recording that never ends from hanging the test. Scene numbers start again from 0 on each
    // call.
    for (int i = 0; i < limit; ++i)
      if (rec.add_frame(testing::scene_frame(w, h, i))) return i + 1;
    return -1;
  }
};

// Binary mode keeps Windows from translating line ends inside image data. A file that cannot be
// opened reads as an empty string.
std::string slurp(const std::string& path) {
  std::ifstream in(fs_path(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Recorder, StartTakesItsArguments) {
  Rig r;
  struct Case {
    const char* mode;
    double frames, fps, scale;
    const char* want_mode;
    int total;
    double want_fps, want_scale;
  };
  // Fractional frame counts are cut, so 30.9 gives 30, and png takes one frame whatever was asked.
  // The mode is case-sensitive: "PNG" falls back to gif. Zero or negative values become 1 frame,
  // 15 fps and scale 1.
  const Case cases[] = {
      {"gif", 30.9, 30, 0.5, "gif", 30, 30, 0.5},
      {"png", 30, 30, 1, "png", 1, 30, 1},
      {"PNG", 0, 0, 0, "gif", 1, 15, 1},
      {"", -4, -1, -2, "gif", 1, 15, 1},
  };
  for (const Case& c : cases) {
    // Each start follows an earlier one that was never finished, so this also checks that starting
    // again resets the counters.
    r.rec.start(c.mode, "a:b", c.frames, c.fps, c.scale);
    EXPECT_TRUE(r.rec.active());
    EXPECT_STREQ(r.rec.mode_name(), c.want_mode);
    EXPECT_EQ(r.rec.total(), c.total);
    EXPECT_EQ(r.rec.done(), 0);
    EXPECT_EQ(r.rec.fps(), c.want_fps);
    EXPECT_EQ(r.rec.scale(), c.want_scale);
    EXPECT_EQ(r.rec.stem(), "a_b");
    EXPECT_EQ(r.rec.progress(), 0.0);
  }
}

TEST(Recorder, GifOfOneCycleAtHalfSize) {
  Rig r;
  r.rec.start("gif", "刺客怪_站立", 5, 15, 0.5);
  EXPECT_FALSE(r.rec.add_frame(testing::scene_frame(80, 50, 0)));
  EXPECT_EQ(r.rec.frame_index(), 1);
  // One of five frames is in, hence 0.2; the run below needs just the other four.
  EXPECT_DOUBLE_EQ(r.rec.progress(), 0.2);
  EXPECT_EQ(r.run(80, 50), 4);
  EXPECT_FALSE(r.rec.active());
  EXPECT_EQ(r.rec.error(), "");
  EXPECT_EQ(r.rec.done(), 5);
  ASSERT_EQ(r.rec.result(), r.at("刺客怪_站立.gif"));
  EXPECT_EQ(r.journal.opened, std::vector<std::string>{r.at("刺客怪_站立.gif")});
  testing::DecodedGif d = testing::decode_gif(slurp(r.rec.result()));
  ASSERT_EQ(d.error, "");
  ASSERT_EQ(d.frames.size(), 5u);
  EXPECT_EQ(d.width, 40);
  EXPECT_EQ(d.height, 25);
  std::vector<int> want = durations(5, 15);
  // The file holds hundredths of a second and `durations` gives milliseconds, so 7 matches 70.
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(d.frames[i].delay_cs * 10, want[i]);
  EXPECT_FALSE(r.rec.add_frame(testing::scene_frame(80, 50, 0)));  // idle again

  // The same action again gets the next number.
  r.rec.start("gif", "刺客怪_站立", 2, 15, 0.5);
  EXPECT_EQ(r.run(80, 50), 2);
  EXPECT_EQ(r.rec.result(), r.at("刺客怪_站立_2.gif"));
}

TEST(Recorder, NameTakenMeanwhileTakesTheNextNumber) {
  Rig r;
  // The name is free when recording opens its file and is lost only at publication, so checking at
  // the start would not be enough.
  r.journal.steal = {r.at("m.gif")};
  r.rec.start("gif", "m", 2, 15, 1.0);
  EXPECT_EQ(r.run(20, 10), 2);
  EXPECT_EQ(r.rec.error(), "");
  EXPECT_EQ(r.rec.result(), r.at("m_2.gif"));
  EXPECT_EQ(slurp(r.at("m.gif")), "theirs");  // never replaced
  // Losing the name is not a failure: the same file object is published again under the next
  // number, so nothing is discarded.
  EXPECT_EQ(r.journal.discarded, 0);
}

TEST(Recorder, ResizedFramesFollowTheFirst) {
  Rig r;
  r.rec.start("gif", "m", 3, 15, 0.5);
  // The first frame fixes the output at 60 x 0.5 by 40 x 0.5, that is 30x20. The second would be
  // 45x15 on its own, but a GIF here needs one size throughout, so later frames are fitted to the
  // first.
  EXPECT_FALSE(r.rec.add_frame(testing::scene_frame(60, 40, 0)));
  EXPECT_FALSE(r.rec.add_frame(testing::scene_frame(90, 30, 1)));
  EXPECT_TRUE(r.rec.add_frame(testing::scene_frame(61, 41, 2)));
  testing::DecodedGif d = testing::decode_gif(slurp(r.rec.result()));
  ASSERT_EQ(d.frames.size(), 3u);
  for (const auto& f : d.frames) {
    EXPECT_EQ(f.width, 30);
    EXPECT_EQ(f.height, 20);
  }
}

TEST(Recorder, PngIsOneFrameAtFullSize) {
  Rig r;
  // An empty name falls back to "model", and the 30 requested frames shrink to one, so the first
  // `add_frame` already finishes.
  r.rec.start("png", "", 30, 30);
  EXPECT_TRUE(r.rec.add_frame(testing::scene_frame(21, 13, 0)));
  EXPECT_EQ(r.rec.result(), r.at("model.png"));
  EXPECT_EQ(slurp(r.rec.result()).substr(1, 3), "PNG");
}

TEST(Recorder, FailuresLeaveNoFile) {
  {
    Rig r;  // no folder to write into
    r.folder_error = "FileExistsError: [Errno 17] File exists: '/x'";
    r.rec.start("gif", "m", 4, 15);
    // True means the recording is over, not that it worked. The folder is asked for before a file
    // is opened, hence the empty `opened` list.
    EXPECT_TRUE(r.rec.add_frame(testing::scene_frame(20, 10, 0)));
    EXPECT_FALSE(r.rec.active());
    EXPECT_EQ(r.rec.error(), r.folder_error);
    EXPECT_EQ(r.rec.result(), "");
    EXPECT_TRUE(r.journal.opened.empty());
  }
  {
    Rig r;  // the disk fills up on the way
    r.journal.fail_at = 3000;
    r.rec.start("gif", "m", 40, 15);
    // -1 would mean that the write error never ended the recording.
    int n = r.run(64, 40);
    EXPECT_GT(n, 0);
    EXPECT_FALSE(r.rec.active());
    EXPECT_EQ(r.rec.error(), "OSError: [Errno 28] No space left on device");
    EXPECT_EQ(r.rec.result(), "");
    EXPECT_TRUE(r.journal.published.empty());
    EXPECT_EQ(r.journal.discarded, 1);
    // MemoryFile creates a file only in `publish`, so an empty folder confirms that the partial
    // data was never published.
    EXPECT_TRUE(fs::is_empty(fs_path(r.tree.root())));
  }
  {
    Rig r;  // a frame that could not be read
    r.rec.start("gif", "m", 4, 15);
    EXPECT_FALSE(r.rec.add_frame(testing::scene_frame(20, 10, 0)));
    // A failure reported from outside ends the recording as a write error does: the message is
    // kept and the open file is discarded once.
    r.rec.fail("GL error 0x0502");
    EXPECT_FALSE(r.rec.active());
    EXPECT_EQ(r.rec.error(), "GL error 0x0502");
    EXPECT_EQ(r.journal.discarded, 1);
    EXPECT_TRUE(r.journal.published.empty());
  }
}

TEST(Recorder, CancelDropsEverything) {
  Rig r;
  r.rec.start("gif", "m", 10, 15);
  EXPECT_FALSE(r.rec.add_frame(testing::scene_frame(20, 10, 0)));
  EXPECT_FALSE(r.rec.add_frame(testing::scene_frame(20, 10, 1)));
  // Unlike `fail`, cancelling leaves no error and puts the frame count back to 0, but the file
  // already begun is still discarded.
  r.rec.cancel();
  EXPECT_FALSE(r.rec.active());
  EXPECT_EQ(r.rec.done(), 0);
  EXPECT_EQ(r.rec.error(), "");
  EXPECT_EQ(r.journal.discarded, 1);
  EXPECT_TRUE(r.journal.published.empty());
  EXPECT_FALSE(r.rec.add_frame(testing::scene_frame(20, 10, 2)));
}

TEST(Recorder, ThroughTheFileWriter) {
  testing::TempTree t("recorder_writer");
  // The folder does not exist yet; the recorder's folder callback has to create it before `names`
  // can list it.
  std::string folder = t.path("out");
  Recorder rec(make_writer_file, [&](std::string* err) { return prepare_output_dir({folder}, err); });
  auto names = [&] {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(fs_path(folder))) out.insert(path_utf8(e.path().filename()));
    return out;
  };
  rec.start("gif", "m", 3, 30, 0.5);
  EXPECT_FALSE(rec.add_frame(testing::scene_frame(40, 20, 0)));
  // While recording only the part file beside the target exists.
  ASSERT_EQ(names().size(), 1u);
  // `rfind` with position 0 matches only at the start, so this is a prefix test; the rest of the
  // part name is left open.
  EXPECT_EQ(names().begin()->rfind("m.gif.part-", 0), 0u);
  t.file("out/m.gif", "theirs");  // the name is taken meanwhile
  EXPECT_FALSE(rec.add_frame(testing::scene_frame(40, 20, 1)));
  EXPECT_TRUE(rec.add_frame(testing::scene_frame(40, 20, 2)));
  EXPECT_EQ(rec.error(), "");
  EXPECT_EQ(rec.result(), path_utf8(fs_path(folder) / "m_2.gif"));
  EXPECT_EQ(names(), (std::set<std::string>{"m.gif", "m_2.gif"}));
  EXPECT_EQ(testing::decode_gif(slurp(rec.result())).frames.size(), 3u);

  // The folder vanishes under a running recording: the failure is reported
  // and no file is published.
  // (Windows refuses to remove a folder that holds an open file, so there
  // it cannot vanish.)
  rec.start("gif", "m", 2, 30, 0.5);
  EXPECT_FALSE(rec.add_frame(testing::scene_frame(40, 20, 0)));
  std::error_code kept;
  fs::remove_all(fs_path(folder), kept);
  // An empty error code means the folder really went away. Otherwise the recording is still
  // running and has to be cancelled before the leftovers can be removed.
  if (!kept) {
    EXPECT_TRUE(rec.add_frame(testing::scene_frame(40, 20, 1)));
    EXPECT_EQ(rec.error().rfind("FileNotFoundError: [Errno ", 0), 0u) << rec.error();
    EXPECT_EQ(rec.result(), "");
    EXPECT_FALSE(fs::exists(fs_path(folder)));
    // Put back because the steps below list this folder, and iterating a missing one would throw.
    fs::create_directory(fs_path(folder));
  } else {
    rec.cancel();
    for (const auto& e : fs::directory_iterator(fs_path(folder))) fs::remove(e.path());
  }

  // Cancelling removes the part file.
  rec.start("png", "still", 1, 30);
  rec.cancel();
  EXPECT_TRUE(names().empty());
}

}  // namespace
}  // namespace tessaro
