// SPDX-License-Identifier: MIT
#pragma once

#include "drivers/screen/signals_held.h"

struct SDL_Window;

namespace zirlep3::sdl {

using screen::SignalsHeld;

// The file descriptor of the display connection under `window`, X11 or
// Wayland; -1 when there is none to be had.
int display_fd(SDL_Window* window);

}  // namespace zirlep3::sdl
