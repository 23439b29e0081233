// SPDX-License-Identifier: MIT
#include "graphics/page_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace zirlep3 {

namespace {

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define ZIRLEP3_SANITIZED_MEMORY 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZIRLEP3_SANITIZED_MEMORY 1
#endif

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Below this a block comes from the C library, which takes it from the
// system zero-filled too (calloc) and does not make it a huge page. Under a
// sanitizer every block does, so that the sanitizer watches its edges.
// (WebAssembly has a file of its own, page_memory_web.cpp.)
#if defined(ZIRLEP3_SANITIZED_MEMORY)
constexpr std::size_t kHugeFrom = static_cast<std::size_t>(-1);
#else
constexpr std::size_t kHugeFrom = std::size_t{1} << 20;
#endif

std::size_t huge_size(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

}  // namespace

void* allocate_pages(std::size_t bytes) {
  if (bytes == 0) bytes = 1;
  // No block this large could be had; refused before any allocator sees it.
  if (bytes > static_cast<std::size_t>(-1) / 2) throw std::bad_alloc();
  if (bytes < kHugeFrom) {
    void* block = std::calloc(bytes, 1);
    if (!block) throw std::bad_alloc();
    return block;
  }
  // Mapped one huge page larger and trimmed, so the block starts on a huge
  // page boundary and the kernel can back all of it with huge pages.
  const std::size_t size = huge_size(bytes);
  void* mapped = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
  if (aligned > start) ::munmap(mapped, aligned - start);
  if (const std::size_t tail = start + kHugePage - aligned; tail > 0)
    ::munmap(reinterpret_cast<void*>(aligned + size), tail);
  // Only advice: without transparent huge pages the block is ordinary pages.
  ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void free_pages(void* block, std::size_t bytes) noexcept {
  if (!block) return;
  if (bytes == 0) bytes = 1;
  if (bytes < kHugeFrom) {
    std::free(block);
    return;
  }
  ::munmap(block, huge_size(bytes));
}

}  // namespace zirlep3
