// Large pages on POSIX: an anonymous mapping aligned to BIG_BLOCK_ALIGN and
// marked for transparent huge pages.
#include <sys/mman.h>

#include <cstdint>

#include "platform/big_block.h"

namespace tessaro {

void* map_big_pages(size_t len) {
  // A huge page more than needed, then trimmed to an aligned start.
  void* raw =
      mmap(nullptr, len + BIG_BLOCK_ALIGN, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  auto* base = static_cast<uint8_t*>(raw);
  const size_t head =
      (BIG_BLOCK_ALIGN - reinterpret_cast<uintptr_t>(base) % BIG_BLOCK_ALIGN) % BIG_BLOCK_ALIGN;
  if (head) munmap(base, head);
  if (BIG_BLOCK_ALIGN - head) munmap(base + head + len, BIG_BLOCK_ALIGN - head);
#ifdef MADV_HUGEPAGE
  madvise(base + head, len, MADV_HUGEPAGE);  // a hint: without it the block still works
#endif
  return base + head;
}

void unmap_big_pages(void* p, size_t len) { munmap(p, len); }

}  // namespace tessaro
