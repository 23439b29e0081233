// SPDX-License-Identifier: MIT
#pragma once

namespace zirlep3::x11 {

// Asks the window manager to show the not yet mapped window `window` on the
// connection `display` (a Display*) full screen from its first mapping, by
// setting its EWMH state itself; without a window manager the window keeps
// the size and place it was made with. SDL 2.26's own full screen on X11
// waits up to 100 ms, as it is entered and again as it is left, for a window
// manager to move and resize the window, and without one the whole 100 ms
// each time; a window made at the monitor's size and place with this state
// needs neither.
void request_full_screen(void* display, unsigned long window);

}  // namespace zirlep3::x11
