// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace zirlep3::sdl {

// Opens SDL's video on a real display (X11 or Wayland). Fails at once when
// neither DISPLAY nor WAYLAND_DISPLAY is set, and when SDL could only fall
// back to a driver that shows nothing, so a run without a screen never waits
// for a key nobody can press; `reason` then says which. A Wayland compositor
// without a seat is passed over for X11, or counts as no display. Windows are
// to be decorated only when `windows_decorated`. Each successful call needs one
// close_video().
bool open_video(std::string& reason, bool windows_decorated);
void close_video();

}  // namespace zirlep3::sdl
