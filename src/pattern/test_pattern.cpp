// SPDX-License-Identifier: MIT
#include "pattern/test_pattern.h"

namespace zirlep3 {

// Later figures draw over earlier ones, so this order is part of the picture.
void DrawTestPattern(Graphics& g, DateStrings& date, const Clock& clock) {
  DrawBorder(g);
  DrawGrid(g);
  DrawCircleAndFan(g);
  DrawCornerRings(g);
  DrawCaptions(g, date, clock);
}

}  // namespace zirlep3
