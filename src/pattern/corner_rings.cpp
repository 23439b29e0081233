// SPDX-License-Identifier: MIT
#include "pattern/test_pattern.h"

namespace zirlep3 {

void draw_corner_rings(Graphics& g) {
  // The radii are the height over a growing divisor, so the rings of a set
  // crowd together towards its centre; each step draws all four sets alike.
  std::int16_t counter = 10;
  do {
    g.SetColor(4);
    const std::int16_t radius = static_cast<std::int16_t>(g.GetMaxY() / counter);
    const auto r = static_cast<std::uint16_t>(radius);
    {
      const std::int16_t x = static_cast<std::int16_t>(g.GetMaxX() / 8);
      g.Circle(x, static_cast<std::int16_t>(g.GetMaxY() / 6), r);
    }
    g.SetColor(1);
    {
      const std::int16_t x = static_cast<std::int16_t>((g.GetMaxX() / 8) * 7);
      g.Circle(x, static_cast<std::int16_t>(g.GetMaxY() / 6), r);
    }
    g.SetColor(2);
    {
      const std::int16_t x = static_cast<std::int16_t>((g.GetMaxX() / 8) * 7);
      g.Circle(x, static_cast<std::int16_t>((g.GetMaxY() / 6) * 5), r);
    }
    g.SetColor(14);
    {
      const std::int16_t x = static_cast<std::int16_t>(g.GetMaxX() / 8);
      g.Circle(x, static_cast<std::int16_t>((g.GetMaxY() / 6) * 5), r);
    }
    ++counter;
  } while (counter <= 150);
}

}  // namespace zirlep3
