// Large blocks: each live block's mapped length in a table, freed blocks in
// a short list for the next requests of about their size.
#include "platform/big_block.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tessaro {
namespace {

struct Blocks {
  std::mutex lock;
  std::unordered_map<void*, size_t> live;      // start to mapped length
  std::vector<std::pair<void*, size_t>> kept;  // freed, not unmapped
  size_t kept_bytes = 0;
};

Blocks& blocks() {
  static Blocks b;
  return b;
}

}  // namespace

void* alloc_big_block(size_t n) {
  if (n == 0 || n > SIZE_MAX / 2) return nullptr;
  const size_t len = (n + BIG_BLOCK_ALIGN - 1) / BIG_BLOCK_ALIGN * BIG_BLOCK_ALIGN;
  Blocks& b = blocks();
  {
    // A kept block of at least this size and at most twice it.
    std::lock_guard<std::mutex> g(b.lock);
    for (size_t i = 0; i < b.kept.size(); ++i) {
      const auto [p, l] = b.kept[i];
      if (l >= len && l <= 2 * len) {
        b.kept_bytes -= l;
        b.kept.erase(b.kept.begin() + std::ptrdiff_t(i));
        b.live.emplace(p, l);
        return p;
      }
    }
  }
  void* p = map_big_pages(len);
  if (!p) return nullptr;
  std::lock_guard<std::mutex> g(b.lock);
  b.live.emplace(p, len);
  return p;
}

void free_big_block(void* p) {
  if (!p) return;
  Blocks& b = blocks();
  size_t len = 0;
  {
    std::lock_guard<std::mutex> g(b.lock);
    auto it = b.live.find(p);
    if (it == b.live.end()) return;  // not one of ours
    len = it->second;
    b.live.erase(it);
    if (b.kept_bytes + len <= BIG_BLOCK_KEEP) {
      b.kept.emplace_back(p, len);
      b.kept_bytes += len;
      return;
    }
  }
  unmap_big_pages(p, len);
}

void release_kept_big_blocks() {
  std::vector<std::pair<void*, size_t>> kept;
  {
    Blocks& b = blocks();
    std::lock_guard<std::mutex> g(b.lock);
    kept.swap(b.kept);
    b.kept_bytes = 0;
  }
  for (auto [p, l] : kept) unmap_big_pages(p, l);
}

}  // namespace tessaro
