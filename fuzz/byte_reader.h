// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zirlep3::fuzz {

// Hands out a fuzz input front to back. Past the end every read gives zero, so
// a short input is still a whole, well-defined run.
class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool empty() const { return pos_ >= size_; }

  std::uint8_t u8() { return empty() ? 0 : data_[pos_++]; }

  // Little-endian, so a mutation of one byte moves a value by a little or a lot.
  std::uint16_t u16() {
    const std::uint16_t lo = u8();
    return static_cast<std::uint16_t>(lo | (u8() << 8));
  }

  std::int16_t i16() { return static_cast<std::int16_t>(u16()); }

  // Up to `count` bytes, fewer when the input ends first.
  std::string_view bytes(std::size_t count) {
    const std::size_t left = empty() ? 0 : size_ - pos_;
    const std::size_t n = count < left ? count : left;
    std::string_view out(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return out;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace zirlep3::fuzz
