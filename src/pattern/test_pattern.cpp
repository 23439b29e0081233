// SPDX-License-Identifier: MIT
#include "pattern/test_pattern.h"

namespace zirlep3 {

// Later figures draw over earlier ones, so this order is part of the picture.
void DrawTestPattern(Graphics& g, DateStrings& date, const Clock& clock) {
  draw_border(g);
  DrawGrid(g);
  draw_circle_and_fan(g);
  draw_corner_rings(g);
  draw_captions(g, date, clock);
}

}  // namespace zirlep3
