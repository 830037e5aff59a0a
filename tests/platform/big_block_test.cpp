#include "platform/big_block.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace tessaro {
namespace {

TEST(BigBlock, WritableAlignedAndReusedAfterFree) {
  release_kept_big_blocks();
  const size_t sizes[] = {BIG_BLOCK_MIN, 4u << 20, (4u << 20) + 1, 9u << 20};
  for (size_t n : sizes) {
    auto* p = static_cast<uint8_t*>(alloc_big_block(n));
    ASSERT_NE(p, nullptr) << n;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);  // pages, in fact
    std::memset(p, 0xab, n);                             // every byte is the caller's
    EXPECT_EQ(p[n - 1], 0xab);
    free_big_block(p);
    // The freed block serves the next request of its size, as it was left.
    auto* q = static_cast<uint8_t*>(alloc_big_block(n));
    EXPECT_EQ(q, p) << n;
    EXPECT_EQ(q[n / 2], 0xab);
    free_big_block(q);
  }
  // A much smaller request does not take a kept block twice its size.
  auto* big = static_cast<uint8_t*>(alloc_big_block(9u << 20));
  free_big_block(big);
  auto* small = static_cast<uint8_t*>(alloc_big_block(BIG_BLOCK_MIN));
  EXPECT_NE(small, big);
  free_big_block(small);
  free_big_block(nullptr);
  release_kept_big_blocks();
}

TEST(BigBlock, ManyBlocksAndThreads) {
  release_kept_big_blocks();
  // More blocks freed than can be kept: the rest go back to the system.
  std::vector<void*> blocks;
  for (size_t i = 0; i < BIG_BLOCK_KEEP / (4u << 20) + 8; ++i) blocks.push_back(alloc_big_block(4u << 20));
  for (void* p : blocks) {
    ASSERT_NE(p, nullptr);
    free_big_block(p);
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 20; ++i) {
        auto* p = static_cast<uint8_t*>(alloc_big_block((2u + unsigned(t)) << 20));
        ASSERT_NE(p, nullptr);
        p[0] = uint8_t(t);
        free_big_block(p);
      }
    });
  for (auto& th : threads) th.join();
  release_kept_big_blocks();
}

}  // namespace
}  // namespace tessaro
