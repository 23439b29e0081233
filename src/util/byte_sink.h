// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace zirlep3 {

// Where a writer puts the bytes of a file: a descriptor, a buffer in memory.
// A sink is called from C callbacks (libpng's), so it reports failure by its
// return value and never throws.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Takes all `size` bytes, or returns false once the destination has failed;
  // every later call fails too.
  virtual bool write(const void* data, std::size_t size) = 0;
};

// The bytes kept in memory, for tests and benchmarks.
class ByteBuffer final : public ByteSink {
 public:
  bool write(const void* data, std::size_t size) override {
    if (failed_) return false;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    try {
      bytes_.insert(bytes_.end(), bytes, bytes + size);
    } catch (const std::bad_alloc&) {
      failed_ = true;
    }
    return !failed_;
  }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  // Whether memory ran out, so that not all bytes were kept.
  bool failed() const { return failed_; }

 private:
  std::vector<std::uint8_t> bytes_;
  bool failed_ = false;
};

// Takes everything and keeps nothing, for measuring the encoder alone.
class DiscardingSink final : public ByteSink {
 public:
  bool write(const void*, std::size_t size) override {
    count_ += size;
    return true;
  }
  std::size_t count() const { return count_; }

 private:
  std::size_t count_ = 0;
};

}  // namespace zirlep3
