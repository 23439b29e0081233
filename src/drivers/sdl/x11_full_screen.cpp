// SPDX-License-Identifier: MIT
#include "drivers/sdl/x11_full_screen.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace zirlep3::sdl {

bool request_x11_full_screen(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  Display* display = info.info.x11.display;
  // Before the first mapping the client sets the property; afterwards only the
  // window manager may change it.
  const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
  const Atom full_screen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
  XChangeProperty(display, info.info.x11.window, state, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&full_screen), 1);
  return true;
}

}  // namespace zirlep3::sdl
