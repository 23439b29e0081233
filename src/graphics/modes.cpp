// SPDX-License-Identifier: MIT
#include "graphics/modes.h"

namespace zirlep3 {

AdapterInfo vga_adapter() {
  return {kVgaDriver, "VGA",
          {{0, 640, 200, aspect_for_4_3(640, 200), 16},
           {1, 640, 350, aspect_for_4_3(640, 350), 16},
           {2, 640, 480, 10000, 16}},
          2};
}

AdapterInfo ega_adapter() {
  return {kEgaDriver, "EGA",
          {{0, 640, 200, aspect_for_4_3(640, 200), 16}, {1, 640, 350, aspect_for_4_3(640, 350), 16}},
          1};
}

AdapterInfo sized_adapter(int width, int height) {
  return {kVgaDriver, "VGA", {{2, width, height, 10000, 16}}, 2};
}

}  // namespace zirlep3
