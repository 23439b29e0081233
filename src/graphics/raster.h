// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>

#include "graphics/font.h"
#include "graphics/graphics.h"
#include "graphics/surface.h"

namespace zirlep3 {

// Raster functions on a surface. Coordinates are pixel indices, (0, 0) top
// left, y down. They come in as `int`, which holds everything the device
// passes: 16-bit positions, radii up to 65535 and vertical radii up to 65535
// times the largest aspect ratio, text cells a few hundred million pixels wide.
// Inside, every sum and product is formed in 64 bits or, where two values
// beyond 2^32 meet, in 128, so any int is safe: every function clips to the
// surface and costs no more than the clipped extent of the figure. A negative
// radius draws nothing.

void put_pixel(Surface& s, int x, int y, std::uint8_t color);

// Pixels x0..x1 of row y, both ends included.
void fill_span(Surface& s, int y, int x0, int x1, std::uint8_t color);

// Like fill_span, but set bits of the pattern take `color` and clear bits the
// background colour. The pattern is anchored to the screen's origin, so
// neighbouring areas filled with one pattern join without a seam.
void pattern_span(Surface& s, int y, int x0, int x1, const FillPattern& pattern, std::uint8_t color,
                  std::uint8_t background);

// A straight line with both end points included.
void draw_line(Surface& s, int x0, int y0, int x1, int y1, std::uint8_t color);

// A glyph with its top-left corner at (left, top), each of its pixels a
// size x size block: set pixels in `ink`, clear ones in `paper` or, without
// one, left as they are.
void draw_glyph(Surface& s, int left, int top, const Glyph& glyph, int size, std::uint8_t ink,
                std::optional<std::uint8_t> paper = std::nullopt);
// The same on pixels the caller does not own as a Surface (the screen module's).
void draw_glyph(PixelView s, int left, int top, const Glyph& glyph, int size, std::uint8_t ink,
                std::optional<std::uint8_t> paper = std::nullopt);

// The outline of the ellipse with radii rx, ry around (cx, cy).
void draw_ellipse(Surface& s, int cx, int cy, int rx, int ry, std::uint8_t color);

// A sector of that ellipse from start_deg to end_deg counter-clockwise, filled
// with the pattern and outlined (arc and both radii) in `outline`.
struct SectorFill {
  const FillPattern* pattern;
  std::uint8_t color;
  std::uint8_t background;
};
void draw_sector(Surface& s, int cx, int cy, int rx, int ry, unsigned start_deg, unsigned end_deg,
                 const SectorFill& fill, std::uint8_t outline);

}  // namespace zirlep3
