// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <new>
#include <utility>

namespace zirlep3 {

// Memory straight from the system, zero-filled by it and not written here.
// A fresh process pays for every page it touches first; for a large picture
// that was most of the run (8 MiB in 4 KiB pages: 2048 faults, about 5 ms on
// a virtual machine), so large blocks are asked for in 2 MiB pages where the
// system offers them (bench/compare, docs/performance.md).
// Throws std::bad_alloc when there is no memory.
void* allocate_pages(std::size_t bytes);
void free_pages(void* block, std::size_t bytes) noexcept;

// A std::allocator for such memory. Elements constructed without a value are
// left as the memory holds them: zero in a new block. (Shrinking a vector and
// growing it again within its capacity would so keep the old bytes; the
// pixels are never resized that way.)
template <class T>
struct PageAllocator {
  using value_type = T;
  PageAllocator() = default;
  template <class U>
  PageAllocator(const PageAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(allocate_pages(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { free_pages(p, n * sizeof(T)); }

  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }

  template <class U>
  friend bool operator==(const PageAllocator&, const PageAllocator<U>&) noexcept {
    return true;
  }
};

}  // namespace zirlep3
