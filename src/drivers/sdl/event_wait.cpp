// SPDX-License-Identifier: MIT
#include "drivers/sdl/event_wait.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <wayland-client.h>

namespace zirlep3::sdl {

// Has SDL name the window system, then takes the descriptor from that system's own library. The
// connection stays SDL's, so a caller must not close the descriptor.
int display_fd(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info)) return -1;
  if (info.subsystem == SDL_SYSWM_X11) return ConnectionNumber(info.info.x11.display);
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
  if (info.subsystem == SDL_SYSWM_WAYLAND && info.info.wl.display) return wl_display_get_fd(info.info.wl.display);
#endif
  return -1;
}

}  // namespace zirlep3::sdl
