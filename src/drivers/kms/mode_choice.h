// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

#include "drivers/screen/refresh_rate.h"
#include "drivers/screen/scaling.h"

namespace zirlep3::kms {

// One mode a connector lists, in the order it lists them.
struct ListedMode {
  int width = 0;
  int height = 0;
  int refresh_mhz = 0;  // millihertz, from the mode's timings
  bool preferred = false;
};

// A mode asked for by size and, where refresh_mhz is not 0, rate: a whole
// rate takes a mode whose rate is that to the nearest hertz (60 takes 59.94
// and 60.00), one with decimals a mode of that rate to the hundredth.
struct ModeWish {
  int width = 0;
  int height = 0;
  int refresh_mhz = 0;
};

// "640x480@60", "3840x2160@59.94"
std::string mode_name(int width, int height, int refresh_mhz);
// The modes a connector lists, named once each in their order: "1280x800@60, 640x480@60, ...".
std::string mode_names(const std::vector<ListedMode>& modes);

// The listed mode a wish names: of that size, at its rate (the first listed
// of those) or, for any rate, the first listed. -1 when none is.
int find_mode(const std::vector<ListedMode>& modes, const ModeWish& wish);

// The connector's preferred mode, else its first; -1 when it lists none.
int preferred_mode(const std::vector<ListedMode>& modes);

// The mode that shows a picture of `width` x `height` whose pixels have the
// library's `aspect`: a mode of the picture's own size (60 Hz first), else
// one of the size it is seen at on a 4:3 monitor (640 x 350 as 640 x 480),
// else the preferred mode.
int mode_for_picture(const std::vector<ListedMode>& modes, int width, int height, int aspect);

// Where the picture goes in a mode of `output` pixels: all of it when the mode
// is the picture's own size (the monitor gives it its shape), else placed as
// on the desktop, at its 4:3 shape and a whole-number scale, centred.
screen::Rect place_picture(int width, int height, int aspect, screen::Size output);

}  // namespace zirlep3::kms
