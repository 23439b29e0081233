// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "graphics/graphics.h"
#include "graphics/surface.h"

namespace zirlep3 {

// Raster functions on a surface. Coordinates are pixel indices, (0, 0) top
// left, y down; they come in as `long` so that sums of 16-bit arguments never
// overflow. Every function clips to the surface and costs no more than the
// clipped extent of the figure, whatever its arguments.

void put_pixel(Surface& s, long x, long y, std::uint8_t color);

// Pixels x0..x1 of row y, both ends included.
void fill_span(Surface& s, long y, long x0, long x1, std::uint8_t color);

// Like fill_span, but set bits of the pattern take `color` and clear bits the
// background colour. The pattern is anchored to the screen's origin, so
// neighbouring areas filled with one pattern join without a seam.
void pattern_span(Surface& s, long y, long x0, long x1, const FillPattern& pattern,
                  std::uint8_t color, std::uint8_t background);

// A straight line with both end points included.
void draw_line(Surface& s, long x0, long y0, long x1, long y1, std::uint8_t color);

// The outline of the ellipse with radii rx, ry around (cx, cy).
void draw_ellipse(Surface& s, long cx, long cy, long rx, long ry, std::uint8_t color);

// A sector of that ellipse from start_deg to end_deg counter-clockwise, filled
// with the pattern and outlined (arc and both radii) in `outline`.
struct SectorFill {
  const FillPattern* pattern;
  std::uint8_t color;
  std::uint8_t background;
};
void draw_sector(Surface& s, long cx, long cy, long rx, long ry, unsigned start_deg,
                 unsigned end_deg, const SectorFill& fill, std::uint8_t outline);

}  // namespace zirlep3
