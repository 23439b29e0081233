// SPDX-License-Identifier: MIT
#pragma once

struct SDL_Window;

namespace zirlep3::sdl {

// Asks the window manager to show a not yet mapped X11 window full screen
// from its first mapping, by setting its EWMH state itself. SDL 2.26's own full
// screen on X11 waits up to 100 ms, as it is entered and again as it is left,
// for a window manager to move and resize the window, and without one the
// whole 100 ms each time; a window made at the monitor's size and place with
// this state needs neither. False when the window is not an X11 one.
bool request_x11_full_screen(SDL_Window* window);

}  // namespace zirlep3::sdl
