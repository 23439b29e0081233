// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "drivers/screen_module.h"

namespace zirlep3::sdl {

// Opens SDL's video on a real display (X11 or Wayland): ZIRLEP3_SCREEN_OK,
// else ZIRLEP3_SCREEN_NO_DISPLAY with `reason`, or ZIRLEP3_SCREEN_BREAK when
// the request's break came while a display was asked. Fails at once when
// neither DISPLAY nor WAYLAND_DISPLAY is set, and when SDL could only fall
// back to a driver that shows nothing, so a run without a screen never waits
// for a key nobody can press; a display that does not answer within 5 s
// counts as none. A Wayland compositor without a seat is passed over for X11,
// or counts as no display. Windows are to be decorated only when
// `windows_decorated`. Each successful call needs one close_video().
int open_video(std::string& reason, bool windows_decorated, const zirlep3_screen_request& request);
void close_video();

}  // namespace zirlep3::sdl
