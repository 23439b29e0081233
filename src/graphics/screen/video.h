// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace zirlep3::screen {

// Opens SDL's video on a real display (X11 or Wayland). Fails at once when
// neither DISPLAY nor WAYLAND_DISPLAY is set, and when SDL could only fall
// back to a driver that shows nothing, so a run without a screen never waits
// for a key nobody can press; `reason` then says which. Each successful call
// needs one close_video().
bool open_video(std::string& reason);
void close_video();

}  // namespace zirlep3::screen
