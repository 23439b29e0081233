// SPDX-License-Identifier: MIT
#pragma once

#include <cstdio>

namespace zirlep3::sdl {

// Prints one line per monitor of the open display:
//   2  DUMMY1  1280x1024 @ 60 Hz at 1024,0
// its number (from 1), its name, its size in pixels (not in the desktop's
// scaled units), its refresh rate where known (two decimals when it is not whole,
// "@ 59.94 Hz"), and its place on the desktop.
void list_displays(std::FILE* out);

}  // namespace zirlep3::sdl
