// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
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

// Bytes in such memory, owned. A new buffer is the system's zero pages, not
// written here; filling, copying and freeing are one call each, so no step
// costs a loop over the bytes (a vector with its own allocator constructs and
// destroys them one by one where the optimiser cannot see through it, as in
// the fuzzers' instrumented builds).
class PageBuffer {
 public:
  PageBuffer() = default;
  explicit PageBuffer(std::size_t size) : data_(size ? static_cast<std::uint8_t*>(allocate_pages(size)) : nullptr), size_(size) {}
  PageBuffer(std::size_t size, std::uint8_t fill) : PageBuffer(size) {
    if (fill && size_) std::memset(data_, fill, size_);
  }
  PageBuffer(const PageBuffer& other) : PageBuffer(other.size_) {
    if (size_) std::memcpy(data_, other.data_, size_);
  }
  PageBuffer(PageBuffer&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  PageBuffer& operator=(PageBuffer other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    return *this;
  }
  ~PageBuffer() { free_pages(data_, size_); }

  std::uint8_t* data() noexcept { return data_; }
  const std::uint8_t* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }
  std::uint8_t* begin() noexcept { return data_; }
  std::uint8_t* end() noexcept { return data_ + size_; }
  const std::uint8_t* begin() const noexcept { return data_; }
  const std::uint8_t* end() const noexcept { return data_ + size_; }
  std::uint8_t& operator[](std::size_t i) noexcept { return data_[i]; }
  std::uint8_t operator[](std::size_t i) const noexcept { return data_[i]; }

  friend bool operator==(const PageBuffer& a, const PageBuffer& b) noexcept {
    return a.size_ == b.size_ && (a.size_ == 0 || std::memcmp(a.data_, b.data_, a.size_) == 0);
  }

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace zirlep3
