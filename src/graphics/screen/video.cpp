// SPDX-License-Identifier: MIT
#include "graphics/screen/video.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "util/printable.h"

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

// The display as the environment names it, quoted, for a message on one line.
std::string named_display(bool x11, bool wayland) {
  std::string text;
  if (wayland) text = "WAYLAND_DISPLAY=" + quote(std::getenv("WAYLAND_DISPLAY"));
  if (x11) text += std::string(text.empty() ? "" : " or ") + "DISPLAY=" + quote(std::getenv("DISPLAY"));
  return text;
}

}  // namespace

bool open_video(std::string& reason) {
  const bool x11 = set("DISPLAY");
  const bool wayland = set("WAYLAND_DISPLAY");
  if (!x11 && !wayland) {
    reason = "there is no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    return false;
  }
  // SIGINT is the program's break request, not a quit event: a break must
  // never pass for a closed window.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Only the kind of display that is there is tried, so SDL neither falls
  // back to a driver that shows nothing nor has the other kind's library
  // complain on standard error. SDL_VIDEODRIVER in the environment still wins.
  if (x11 != wayland) SDL_SetHint(SDL_HINT_VIDEODRIVER, x11 ? "x11" : "wayland");
  for (int attempt = 1; attempt <= kOpenAttempts; ++attempt) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
      const char* driver = SDL_GetCurrentVideoDriver();
      if (is_display(driver)) return true;
      reason = std::string("SDL found no display, only its \"") + (driver ? driver : "") + "\" video driver";
      close_video();
      return false;
    }
    if (attempt < kOpenAttempts) SDL_Delay(kRetryDelayMs);
  }
  reason = "the display " + named_display(x11, wayland) + " could not be opened: " + SDL_GetError();
  return false;
}

void close_video() {
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  SDL_Quit();
}

}  // namespace zirlep3::screen
