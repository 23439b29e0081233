// SPDX-License-Identifier: MIT
#include "graphics/page_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "graphics/surface.h"

namespace zirlep3 {
namespace {

// Sizes on both sides of the switch to huge pages, and odd ones.
constexpr std::size_t kSizes[] = {1, 7, 4095, 4097, (1 << 20) - 1, 1 << 20, (3 << 20) + 5};

// Filling the block up to block[size - 1] touches every byte that was asked for, so a mapping that
// is too short shows up here. The block goes back with the same size it was taken with.
TEST(PageMemory, BlocksComeZeroedAndWritableToTheirLastByte) {
  for (const std::size_t size : kSizes) {
    SCOPED_TRACE(size);
    auto* block = static_cast<std::uint8_t*>(allocate_pages(size));
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(std::all_of(block, block + size, [](std::uint8_t v) { return v == 0; }));
    std::fill(block, block + size, std::uint8_t{0xA5});
    EXPECT_EQ(block[size - 1], 0xA5);
    free_pages(block, size);
  }
}

TEST(PageMemory, AFreedBlockIsZeroAgainWhenTakenAgain) {
  for (const std::size_t size : kSizes) {
    SCOPED_TRACE(size);
    for (int round = 0; round < 2; ++round) {
      auto* block = static_cast<std::uint8_t*>(allocate_pages(size));
      EXPECT_TRUE(std::all_of(block, block + size, [](std::uint8_t v) { return v == 0; }));
      // Leaves the block dirty before it is freed, so the second round would see 0xFF if old
      // memory were handed out again uncleared.
      std::fill(block, block + size, std::uint8_t{0xFF});
      free_pages(block, size);
    }
  }
}

TEST(PageMemory, SurfacesStartInTheirFillColour) {
  // The surfaces hold 117, 1048576 and 1052651 pixels: far below 1 << 20, exactly on it and just
  // above it.
  const struct {
    int width, height;
    std::uint8_t fill;
  } cases[] = {{13, 9, 0}, {13, 9, 3}, {1024, 1024, 0}, {1031, 1021, 15}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " fill " << int{c.fill});
    const Surface s(c.width, c.height, c.fill);
    ASSERT_EQ(s.pixels.size(), static_cast<std::size_t>(c.width) * c.height);
    EXPECT_TRUE(std::all_of(s.pixels.begin(), s.pixels.end(), [&](std::uint8_t v) { return v == c.fill; }));
    const Surface copy = s;
    EXPECT_EQ(copy.pixels, s.pixels);
  }
}

TEST(PageMemory, AnImpossibleSizeIsRefused) {
  // Rounded up to a multiple of 4096 this size still fits, but rounded to 2 MiB it would wrap to
  // zero. It must throw and not return a tiny block.
  EXPECT_THROW(allocate_pages(static_cast<std::size_t>(-1) - 4096), std::bad_alloc);
}

}  // namespace
}  // namespace zirlep3
