// SPDX-License-Identifier: MIT
#include "pattern/test_pattern.h"

namespace zirlep3 {

void draw_border(Graphics& g) {
  const std::int16_t max_x = g.GetMaxX();
  const std::int16_t max_y = g.GetMaxY();
  g.Rectangle(0, 0, max_x, max_y);
}

void DrawGrid(Graphics& g) {
  g.SetColor(8);
  // The lines stop one pixel short of the border so they never overdraw it.
  // The test comes after each line; a spacing of 0 (a screen smaller than the
  // grid) draws no lines in that direction instead of looping for ever.
  std::int16_t x = 1;
  std::int16_t y = static_cast<std::int16_t>(g.GetMaxY() / 29);
  if (y > 0) {
    do {
      g.MoveTo(x, y);
      g.LineTo(static_cast<std::int16_t>(g.GetMaxX() - 1), y);
      y = static_cast<std::int16_t>(y + g.GetMaxY() / 29);
    } while (g.GetMaxY() > y);
  }
  x = static_cast<std::int16_t>(g.GetMaxX() / 39);
  y = 1;
  if (x > 0) {
    do {
      g.MoveTo(x, y);
      g.LineTo(x, static_cast<std::int16_t>(g.GetMaxY() - 1));
      x = static_cast<std::int16_t>(x + g.GetMaxX() / 39);
    } while (g.GetMaxX() > x);
  }
}

}  // namespace zirlep3
