// SPDX-License-Identifier: MIT
#include "drivers/sdl/event_wait.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <wayland-client.h>

#include <ctime>

namespace zirlep3::sdl {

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

SignalsHeld::SignalsHeld() {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previous_);
}

SignalsHeld::~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

void SignalsHeld::wait(int fd, int timeout_ms) const {
  pollfd p{fd, POLLIN, 0};
  timespec limit{timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
  // EINTR is the signal's handler having run: the caller looks at its flag.
  ::ppoll(&p, fd >= 0 ? 1 : 0, timeout_ms >= 0 ? &limit : nullptr, &previous_);
}

}  // namespace zirlep3::sdl
