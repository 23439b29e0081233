// SPDX-License-Identifier: MIT
#include "drivers/screen/edid.h"

#include <array>

namespace zirlep3::screen {

namespace {

constexpr std::size_t kBlock = 128;
constexpr std::array<std::uint8_t, 8> kHeader{0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00};
// The four 18-byte descriptors of the base block, and the tag of the one that names the monitor.
constexpr std::size_t kDescriptors = 54;
constexpr std::size_t kDescriptorSize = 18;
constexpr std::uint8_t kNameTag = 0xfc;

}  // namespace

MonitorIdentity read_edid(const std::uint8_t* data, std::size_t size) {
  MonitorIdentity id;
  if (!data || size < kBlock) return id;
  for (std::size_t i = 0; i < kHeader.size(); ++i)
    if (data[i] != kHeader[i]) return id;
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < kBlock; ++i) sum = static_cast<std::uint8_t>(sum + data[i]);
  if (sum != 0) return id;
  id.valid = true;
  // Three letters of five bits each, 1 for 'A', big-endian in bytes 8 and 9.
  const unsigned code = static_cast<unsigned>(data[8]) << 8 | data[9];
  for (int shift : {10, 5, 0}) {
    const unsigned letter = code >> shift & 0x1f;
    if (letter >= 1 && letter <= 26) id.maker += static_cast<char>('A' + letter - 1);
  }
  for (std::size_t d = kDescriptors; d + kDescriptorSize <= kBlock - 2; d += kDescriptorSize) {
    // A display descriptor starts with three zero bytes, then its tag.
    if (data[d] != 0 || data[d + 1] != 0 || data[d + 2] != 0 || data[d + 3] != kNameTag) continue;
    // Up to 13 characters, ended by a line feed and padded with spaces.
    for (std::size_t i = d + 5; i < d + kDescriptorSize && data[i] != '\n'; ++i)
      if (data[i] >= 0x20 && data[i] < 0x7f) id.name += static_cast<char>(data[i]);
    while (!id.name.empty() && id.name.back() == ' ') id.name.pop_back();
    break;
  }
  return id;
}

}  // namespace zirlep3::screen
