// Memory for large pictures (decoded textures): blocks mapped from the
// system in large pages where it offers them, so that writing a fresh block
// costs a few page faults instead of one every 4 KiB, and kept for reuse
// once freed (up to BIG_BLOCK_KEEP bytes), so that the next model's
// textures are written into memory the system need not clear again.
#pragma once

#include <cstddef>

namespace tessaro {

// Blocks smaller than this belong on the ordinary heap.
constexpr size_t BIG_BLOCK_MIN = size_t(1) << 20;
// Most bytes of freed blocks kept for reuse.
constexpr size_t BIG_BLOCK_KEEP = size_t(64) << 20;

// `n` bytes whose values are unspecified, or null when the system refuses
// (the caller then allocates otherwise). Freed with free_big_block only.
// Safe to call from any thread.
void* alloc_big_block(size_t n);
void free_big_block(void* p);
// Returns every kept block to the system.
void release_kept_big_blocks();

// The system's side (big_block_posix.cpp, big_block_win.cpp): `len` bytes of
// fresh pages, a multiple of BIG_BLOCK_ALIGN, or null; and their release.
constexpr size_t BIG_BLOCK_ALIGN = size_t(2) << 20;
void* map_big_pages(size_t len);
void unmap_big_pages(void* p, size_t len);

}  // namespace tessaro
