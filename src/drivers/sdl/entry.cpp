// SPDX-License-Identifier: MIT
// The desktop module's table of entry points and the one symbol it exports.

#include <cstdio>
#include <string>
#include <type_traits>

#include "drivers/module_entry.h"
#include "drivers/sdl/display_list.h"
#include "drivers/sdl/library_log.h"
#include "drivers/sdl/sdl_screen.h"
#include "drivers/sdl/video.h"

namespace {

using zirlep3::sdl::SdlScreen;

// The list of monitors needs SDL's video but no screen.
int list_monitors(const zirlep3_screen_request& request, std::FILE* out) {
  zirlep3::sdl::route_library_logs(request);
  std::string reason;
  if (const int status = zirlep3::sdl::open_video(reason, false, request); status != ZIRLEP3_SCREEN_OK) {
    zirlep3::module_entry::write_reason(&request, reason.c_str());
    return status;
  }
  zirlep3::sdl::list_displays(out);
  zirlep3::sdl::close_video();
  return ZIRLEP3_SCREEN_OK;
}

constexpr char kFailed[] = "the screen driver failed";
using Table = zirlep3::module_entry::Table<SdlScreen, zirlep3::sdl::Size, kFailed, list_monitors>;

}  // namespace

extern "C" ZIRLEP3_MODULE_EXPORT const zirlep3_screen_entry_points* zirlep3_screen_entry(void) {
  return &Table::kEntryPoints;
}

static_assert(std::is_same_v<decltype(&zirlep3_screen_entry), zirlep3_screen_entry_fn>);
