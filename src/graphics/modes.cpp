// SPDX-License-Identifier: MIT
#include "graphics/modes.h"

#include <algorithm>

namespace zirlep3 {

// Builds the mode lists of the adapters and turns a run's choice into one of them; each default
// mode is a number in its own list, so find_mode can resolve it.
AdapterInfo vga_adapter() {
  // Aspects are truncated: 350 * 40000 / 1920 gives 7291, while 640 x 480 is exactly 10000.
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

AdapterInfo adapter_for(const AdapterChoice& choice, int monitor_width, int monitor_height) {
  switch (choice.kind) {
    case AdapterChoice::Kind::Ega: return ega_adapter();
    case AdapterChoice::Kind::Sized: return sized_adapter(choice.width, choice.height);
    case AdapterChoice::Kind::Native:
      // With the default monitor size of 0 x 0 this yields a 1 x 1 picture.
      return sized_adapter(std::clamp(monitor_width, 1, kMaxSide), std::clamp(monitor_height, 1, kMaxSide));
    case AdapterChoice::Kind::Vga: break;
  }
  return vga_adapter();
}

}  // namespace zirlep3
