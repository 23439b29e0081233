// SPDX-License-Identifier: MIT
#pragma once

struct SDL_Window;

namespace zirlep3::sdl {

// What the run says when the display went away under it.
inline constexpr const char* kDisplayLost = "the display was lost";

// Takes over Xlib's handlers of a lost connection and of refused requests,
// whose defaults print lines of their own and end the process: a refused
// request (a window destroyed by another client) is noted for x11_failure(),
// and a lost connection ends the run with the program's own line, status 1,
// as Xlib ends the process once its handler returns. Call before SDL opens
// its X11 display.
void watch_x11();
// Gives Xlib back its own handlers; after SDL has closed its display.
void unwatch_x11();
// Why the X server refused a request since watch_x11(), or nullptr.
const char* x11_failure();

// True when the Wayland connection under `window` has failed (the compositor
// ended or dropped it); false on any other display.
bool wayland_connection_failed(SDL_Window* window);

}  // namespace zirlep3::sdl
