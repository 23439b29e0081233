// SPDX-License-Identifier: MIT
#include "pattern/test_pattern.h"

namespace zirlep3 {

// Draws the centre circle and then a fan of fifteen wedges from one shared apex, with
// draw_circle_and_fan choosing each wedge's colour, radius and middle angle and DrawWedge widening
// that angle by 4 degrees to either side, so that wedges 10 degrees apart keep a gap of 2 degrees.
void DrawWedge(Graphics& g, std::int16_t x, std::int16_t y, std::int16_t angle, std::int16_t radius) {
  g.PieSlice(x, y, static_cast<std::uint16_t>(angle - 4), static_cast<std::uint16_t>(angle + 4),
             static_cast<std::uint16_t>(radius));
}

void draw_circle_and_fan(Graphics& g) {
  g.SetColor(5);
  std::int16_t radius = static_cast<std::int16_t>((g.GetMaxY() / 20) * 10);
  {
    const std::int16_t cx = static_cast<std::int16_t>(g.GetMaxX() / 2);
    const std::int16_t cy = static_cast<std::int16_t>(g.GetMaxY() / 2);
    g.Circle(cx, cy, static_cast<std::uint16_t>(radius));
  }

  // The outline colour of every wedge, set once for the whole fan.
  g.SetColor(15);
  std::int16_t wedge_angle = 20, counter = 1, even_color = 9, odd_color = 1, wedge_color = 0;
  do {
    // Odd wedges are short and take colours 1 to 8, even ones long with 9 to 15. With GetMaxY at
    // 479 the radii are 29 * 9 = 261 and 29 * 11 = 319.
    if (counter % 2 == 1) {
      radius = static_cast<std::int16_t>((g.GetMaxY() / 16) * 9);
      wedge_color = odd_color++;
    } else {
      radius = static_cast<std::int16_t>((g.GetMaxY() / 16) * 11);
      wedge_color = even_color++;
    }
    g.SetFillPattern(SolidPattern, static_cast<std::uint16_t>(wedge_color));
    const std::int16_t apex_x = static_cast<std::int16_t>(g.GetMaxX() / 2);
    const std::int16_t fifth = static_cast<std::int16_t>(g.GetMaxY() / 5);
    const std::int16_t apex_y = static_cast<std::int16_t>(g.GetMaxY() - fifth);
    DrawWedge(g, apex_x, apex_y, wedge_angle, radius);
    ++counter;
    wedge_angle = static_cast<std::int16_t>(wedge_angle + 10);
  } while (counter != 16);
}

}  // namespace zirlep3
