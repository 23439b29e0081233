// SPDX-License-Identifier: MIT
// Page memory in WebAssembly. There munmap frees only a whole mapping given
// back as it was made, so trimming a mapping to a huge page's edge, as the
// other targets do, would free nothing, and the page would run out of memory
// after a few hundred pictures; and the memory has no huge pages to ask for.
// Every block comes from the C library's allocator.
#include "graphics/page_memory.h"

#include <cstring>
#include <new>

namespace zirlep3 {

// operator new throws std::bad_alloc when there is no memory, as the contract
// says; in a build without exceptions (the page's module) it stops the run
// there instead. The page's allocator (emmalloc) clears every block its
// calloc gives, fresh or reused, so clearing here costs what calloc would.
void* allocate_pages(std::size_t bytes) {
  if (bytes == 0) bytes = 1;
  void* block = ::operator new(bytes);
  std::memset(block, 0, bytes);
  return block;
}

void free_pages(void* block, std::size_t) noexcept { ::operator delete(block); }

}  // namespace zirlep3
