// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/page_memory.h"

namespace zirlep3 {

// The picture in memory: one palette index per pixel, rows top to bottom, with
// a pitch equal to the width. It knows nothing of colours or of where it goes.
struct Surface {
  using Pixels = PageBuffer;

  int width = 0;
  int height = 0;
  Pixels pixels;

  Surface() = default;
  // A surface of colour 0 is the system's zero-filled memory, not written
  // until it is drawn on.
  Surface(int w, int h, std::uint8_t fill = 0)
      : width(w), height(h),
        pixels(fill ? Pixels(static_cast<std::size_t>(w) * h, fill) : Pixels(static_cast<std::size_t>(w) * h)) {}

  std::uint8_t* row(int y) { return pixels.data() + static_cast<std::size_t>(y) * width; }
  const std::uint8_t* row(int y) const {
    return pixels.data() + static_cast<std::size_t>(y) * width;
  }
  std::uint8_t at(int x, int y) const { return row(y)[x]; }
  bool contains(std::int64_t x, std::int64_t y) const { return x >= 0 && y >= 0 && x < width && y < height; }
};

// A surface's pixels seen from code that does not own them: the screen module
// gets the device's picture as plain memory, never as a Surface.
struct PixelView {
  std::uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;

  PixelView() = default;
  PixelView(std::uint8_t* p, int w, int h) : pixels(p), width(w), height(h) {}
  explicit PixelView(Surface& s) : pixels(s.pixels.data()), width(s.width), height(s.height) {}

  std::uint8_t* row(int y) const { return pixels + static_cast<std::size_t>(y) * width; }
};

}  // namespace zirlep3
