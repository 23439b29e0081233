// SPDX-License-Identifier: MIT
#pragma once

#include "drivers/x11/x11_errors.h"

struct SDL_Window;

namespace zirlep3::sdl {

using x11::kDisplayLost;
using x11::x11_failure;

// Takes over Xlib's handlers for SDL's X11 connections (see
// x11::watch_x11): a lost connection ends the run with the program's own
// line, status 1, as Xlib ends the process once its handler returns; SDL
// opens those connections itself. Call before SDL opens its X11 display.
inline void watch_x11() { x11::watch_x11(x11::OnLoss::kExit); }
using x11::unwatch_x11;

// True when the Wayland connection under `window` has failed (the compositor
// ended or dropped it); false on any other display.
bool wayland_connection_failed(SDL_Window* window);

}  // namespace zirlep3::sdl
