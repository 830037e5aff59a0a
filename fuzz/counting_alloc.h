// Counts the bytes live on the heap, so a fuzz target can state what a
// reader's result holds. Include in exactly one file of a program: it
// replaces the global operator new and delete.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace tessaro::fuzzing {

inline std::atomic<long long> g_live_bytes{0};

// Bytes allocated with operator new and not yet freed.
inline long long live_bytes() { return g_live_bytes.load(std::memory_order_relaxed); }

// Each block carries its size in a header in front of it.
constexpr size_t HEADER = alignof(std::max_align_t);

inline void* counted_alloc(size_t n) {
  void* p = std::malloc(n + HEADER);
  if (!p) throw std::bad_alloc();
  *static_cast<size_t*>(p) = n;
  g_live_bytes.fetch_add((long long)n, std::memory_order_relaxed);
  return static_cast<char*>(p) + HEADER;
}

inline void counted_free(void* p) noexcept {
  if (!p) return;
  char* base = static_cast<char*>(p) - HEADER;
  g_live_bytes.fetch_sub((long long)*reinterpret_cast<size_t*>(base), std::memory_order_relaxed);
  std::free(base);
}

}  // namespace tessaro::fuzzing

void* operator new(size_t n) { return tessaro::fuzzing::counted_alloc(n); }
void* operator new[](size_t n) { return tessaro::fuzzing::counted_alloc(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  try {
    return tessaro::fuzzing::counted_alloc(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
  try {
    return tessaro::fuzzing::counted_alloc(n);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { tessaro::fuzzing::counted_free(p); }
void operator delete[](void* p) noexcept { tessaro::fuzzing::counted_free(p); }
void operator delete(void* p, size_t) noexcept { tessaro::fuzzing::counted_free(p); }
void operator delete[](void* p, size_t) noexcept { tessaro::fuzzing::counted_free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { tessaro::fuzzing::counted_free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { tessaro::fuzzing::counted_free(p); }
