#include "graphics/screen/video.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>

namespace zirlep3::screen {

namespace {

bool set(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

}  // namespace

bool open_video() {
  if (!set("DISPLAY") && !set("WAYLAND_DISPLAY")) return false;
  // SIGINT is the program's break request, not a quit event: a break must
  // never pass for a closed window.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) {
    close_video();
    return false;
  }
  return true;
}

void close_video() {
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  SDL_Quit();
}

}  // namespace zirlep3::screen
