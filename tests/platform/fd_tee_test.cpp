// The descriptor tee: bytes written straight to the descriptor from another
// thread reach the sink once and the original target unchanged; a closed
// descriptor still feeds the sink; the descriptor is put back afterwards.
#include "platform/fd_tee.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "platform/fs.h"
#include "platform/lookup.h"
#include "support/fd_redirect.h"
#include "support/scratch.h"

namespace tessaro {
namespace {

// What a tee handed to its sink, and how often sync() reached the end.
struct Collected {
  std::mutex m;
  std::string bytes;
  int drains = 0;
  std::string seen_at_drain;

  FdTee::Sink sink() {
    return [this](std::string_view b) {
      std::lock_guard<std::mutex> lock(m);
      bytes.append(b);
    };
  }
  FdTee::Drained drained() {
    return [this] {
      std::lock_guard<std::mutex> lock(m);
      ++drains;
      seen_at_drain = bytes;
    };
  }
  std::string get() {
    std::lock_guard<std::mutex> lock(m);
    return bytes;
  }
};

std::string read_all(const std::string& path) { return read_file(path); }

TEST(FdTee, ThreadWritesReachSinkOnceAndTheOriginalTarget) {
  const testing::TempTree tree("fdtee");
  const std::string file = tree.path("stderr.txt");
  Collected got;
  {
    FdRedirect to_file(2, file);
    auto tee = FdTee::start(2, got.sink(), got.drained());
    ASSERT_TRUE(tee);
    EXPECT_TRUE(tee->has_original());
    std::thread lib([] { write_fd(2, "from a thread\n"); });
    lib.join();
    std::fputs("through stdio, no line end", stderr);
    tee->sync();
    EXPECT_EQ(got.get(), "from a thread\nthrough stdio, no line end");
    EXPECT_EQ(got.drains, 1);
    EXPECT_EQ(got.seen_at_drain, got.get());
    tee->write_original("past the tee\n");
    tee.reset();
    // Put back: the next write goes to the file alone.
    write_fd(2, "\nafter\n");
  }
  EXPECT_EQ(got.get(), "from a thread\nthrough stdio, no line end");
  EXPECT_EQ(read_all(file), "from a thread\nthrough stdio, no line endpast the tee\n\nafter\n");
}

TEST(FdTee, ClosedDescriptorFeedsTheSinkAndIsClosedAgainAfterwards) {
  Collected got;
  {
    FdRedirect closed(2, "");
    ASSERT_FALSE(fd_is_open(2));
    auto tee = FdTee::start(2, got.sink(), got.drained());
    ASSERT_TRUE(tee);
    EXPECT_FALSE(tee->has_original());
    std::fprintf(stderr, "no terminal\n");
    write_fd(2, "nor here\n");
    tee->write_original("dropped quietly\n");
    tee->sync();
    EXPECT_EQ(got.get(), "no terminal\nnor here\n");
    tee.reset();
    EXPECT_FALSE(fd_is_open(2));
  }
  EXPECT_TRUE(fd_is_open(2));
}

TEST(FdTee, BothStandardDescriptorsClosedAtOnce) {
  // With 1 and 2 closed, the first tee's pipe could land on the second
  // descriptor; the second must still find it closed.
  Collected out, err;
  FdRedirect closed_out(1, "");
  FdRedirect closed_err(2, "");
  auto t1 = FdTee::start(1, out.sink());
  auto t2 = FdTee::start(2, err.sink());
  ASSERT_TRUE(t1 && t2);
  EXPECT_FALSE(t1->has_original());
  EXPECT_FALSE(t2->has_original());
  std::printf("to out\n");
  std::fprintf(stderr, "to err\n");
  t1->sync();
  t2->sync();
  EXPECT_EQ(out.get(), "to out\n");
  EXPECT_EQ(err.get(), "to err\n");
}

}  // namespace
}  // namespace tessaro
