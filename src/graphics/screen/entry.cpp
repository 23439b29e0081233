// SPDX-License-Identifier: MIT
// The module's three entry points, the only symbols it exports.

#include <SDL.h>

#include <type_traits>

#include "graphics/screen/sdl_screen.h"
#include "graphics/screen/video.h"

// Default visibility keeps a symbol exported even where the module is built with hidden
// visibility.
#define ZIRLEP3_EXPORT __attribute__((visibility("default")))

extern "C" {

ZIRLEP3_EXPORT zirlep3::Screen* zirlep3_screen_create(const zirlep3::ScreenRequest* request,
                                                      std::atomic<bool>* break_flag) {
  // The request is dereferenced, so it must not be null; the new object is the caller's to dispose
  // of.
  return new zirlep3::screen::SdlScreen(*request, break_flag);
}

ZIRLEP3_EXPORT int zirlep3_screen_list(std::FILE* out, std::FILE* err) {
  if (!zirlep3::screen::open_video()) {
    std::fputs("zirlep3: --list-displays: there is no display to ask (neither DISPLAY nor WAYLAND_DISPLAY opens one)\n", err);
    return 1;
  }
  const int count = SDL_GetNumVideoDisplays();
  for (int i = 0; i < count; ++i) {
    const char* name = SDL_GetDisplayName(i);
    SDL_DisplayMode mode{};
    // A failed query prints as 0x0 instead of dropping the line, so later monitors keep their
    // numbers.
    if (SDL_GetDesktopDisplayMode(i, &mode) != 0) mode.w = mode.h = 0;
    // SDL counts from 0, the list from 1: index 0 prints as 1, the numbering zirlep3_screen_check
    // accepts.
    std::fprintf(out, "%d  %s  %dx%d\n", i + 1, name && *name ? name : "(unnamed)", mode.w, mode.h);
  }
  zirlep3::screen::close_video();
  return 0;
}

ZIRLEP3_EXPORT int zirlep3_screen_check(int display, std::FILE* err) {
  // Without a display the run goes on and fails in InitGraph with its own two lines.
  if (!zirlep3::screen::open_video()) return 1;
  // Counted before close_video(), since SDL can only answer while its video is up.
  const int count = SDL_GetNumVideoDisplays();
  zirlep3::screen::close_video();
  // With two monitors 1 and 2 pass, 0 and 3 do not; a negative count, SDL's error, rejects every
  // number.
  if (display >= 1 && display <= count) return 0;
  std::fprintf(err, "zirlep3: --display %d: there is no such monitor (%d connected) (see --help)\n", display,
               count < 0 ? 0 : count);
  return 2;
}

}  // extern "C"

// C linkage leaves parameter types out of the symbol name, so a signature that drifts from its
// pointer type must be caught here.
static_assert(std::is_same_v<decltype(&zirlep3_screen_create), zirlep3_screen_create_fn>);
static_assert(std::is_same_v<decltype(&zirlep3_screen_list), zirlep3_screen_list_fn>);
static_assert(std::is_same_v<decltype(&zirlep3_screen_check), zirlep3_screen_check_fn>);
