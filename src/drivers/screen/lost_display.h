// SPDX-License-Identifier: MIT
#pragma once

struct SDL_Window;

namespace zirlep3::screen {

// What the run says when the display went away under it.
inline constexpr const char* kDisplayLost = "the display was lost";

// Takes over Xlib's handlers of a lost connection and of refused requests,
// whose defaults print several lines of their own and end the process. A lost
// connection cannot be survived (Xlib does not come back from it, and SDL never
// hears of it), so it ends the process at once with the program's one line and
// status 1. A refused request (a window destroyed by another client) is noted
// for x11_failure(). Call after SDL has opened an X11 display.
void watch_x11();
// Gives Xlib back its own handlers; before SDL closes the display.
void unwatch_x11();
// Why the X server refused a request since watch_x11(), or nullptr.
const char* x11_failure();

// True when the Wayland connection under `window` has failed (the compositor
// ended or dropped it); false on any other display.
bool wayland_connection_failed(SDL_Window* window);

}  // namespace zirlep3::screen
