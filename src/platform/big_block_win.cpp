// Large blocks on Windows: committed virtual memory of their own.
#include <windows.h>

#include "platform/big_block.h"

namespace tessaro {

void* map_big_pages(size_t len) {
  return VirtualAlloc(nullptr, len, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}

void unmap_big_pages(void* p, size_t) { VirtualFree(p, 0, MEM_RELEASE); }

}  // namespace tessaro
