// SPDX-License-Identifier: MIT
#include "drivers/sdl/display_loss.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <wayland-client.h>

namespace zirlep3::sdl {

// Asks libwayland for the error it keeps on the connection SDL opened for this window; a fatal
// error stays set there, so a later call still finds it.
bool wayland_connection_failed(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WAYLAND) return false;
  return info.info.wl.display && wl_display_get_error(info.info.wl.display) != 0;
#else
  (void)window;
  return false;
#endif
}

}  // namespace zirlep3::sdl
