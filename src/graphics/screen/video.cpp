// SPDX-License-Identifier: MIT
#include "graphics/screen/video.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>

namespace zirlep3::screen {

namespace {

// An X server may drop a connection made just after another client left (seen
// with Xvfb: about one in twenty at once, none after a few milliseconds), so
// opening is tried a few times before the display counts as missing.
constexpr int kOpenAttempts = 5;
constexpr Uint32 kRetryDelayMs = 20;

bool set(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

bool is_display(const char* driver) {
  return driver && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
}

}  // namespace

bool open_video() {
  const bool x11 = set("DISPLAY");
  const bool wayland = set("WAYLAND_DISPLAY");
  if (!x11 && !wayland) return false;
  // SIGINT is the program's break request, not a quit event: a break must
  // never pass for a closed window.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Only the kind of display that is there is tried, so SDL neither falls
  // back to a driver that shows nothing nor has the other kind's library
  // complain on standard error. SDL_VIDEODRIVER in the environment still wins.
  if (x11 != wayland) SDL_SetHint(SDL_HINT_VIDEODRIVER, x11 ? "x11" : "wayland");
  for (int attempt = 1; attempt <= kOpenAttempts; ++attempt) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
      if (is_display(SDL_GetCurrentVideoDriver())) return true;
      close_video();
      return false;
    }
    if (attempt < kOpenAttempts) SDL_Delay(kRetryDelayMs);
  }
  return false;
}

void close_video() {
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  SDL_Quit();
}

}  // namespace zirlep3::screen
