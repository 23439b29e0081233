// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "date/date_line.h"
#include "graphics/graphics.h"

namespace zirlep3 {

// The figures of the test pattern. Every coordinate is computed from GetMaxX
// and GetMaxY, asked afresh at each use, in signed 16-bit integer arithmetic
// where a quotient is truncated before it is multiplied.

// Border and grid: the outline along the screen's edges in the colour the mode
// starts with, then the dark-grey grid inside it.
void draw_border(Graphics& g);
void DrawGrid(Graphics& g);

// Centre circle and the fan of fifteen wedges.
inline constexpr FillPattern SolidPattern = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
void DrawWedge(Graphics& g, std::int16_t x, std::int16_t y, std::int16_t angle, std::int16_t radius);
void draw_circle_and_fan(Graphics& g);

// The four sets of concentric rings near the corners.
void draw_corner_rings(Graphics& g);

// Title, the two lines below the picture, and the date line last.
void draw_captions(Graphics& g, DateStrings& date, const Clock& clock);

// All figures, in the order in which they overdraw one another.
void DrawTestPattern(Graphics& g, DateStrings& date, const Clock& clock);

}  // namespace zirlep3
