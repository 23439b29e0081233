// SPDX-License-Identifier: MIT
#include "graphics/page_memory.h"

#include <windows.h>

#include <cstdlib>

namespace zirlep3 {

namespace {

// Below this a block comes from the C library (calloc, zero-filled too);
// above it straight from VirtualAlloc, whose pages the system hands out
// zeroed, so a large picture is never written twice. Large pages need a
// privilege that an ordinary account does not hold, so none are asked for.
constexpr std::size_t kDirectFrom = std::size_t{1} << 20;

}  // namespace

void* allocate_pages(std::size_t bytes) {
  if (bytes == 0) bytes = 1;
  // No block this large could be had; refused before any allocator sees it.
  if (bytes > static_cast<std::size_t>(-1) / 2) throw std::bad_alloc();
  if (bytes < kDirectFrom) {
    void* block = std::calloc(bytes, 1);
    if (!block) throw std::bad_alloc();
    return block;
  }
  void* block = ::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (!block) throw std::bad_alloc();
  return block;
}

void free_pages(void* block, std::size_t bytes) noexcept {
  if (!block) return;
  if (bytes == 0) bytes = 1;
  if (bytes < kDirectFrom) {
    std::free(block);
    return;
  }
  ::VirtualFree(block, 0, MEM_RELEASE);
}

}  // namespace zirlep3
