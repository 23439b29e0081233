// SPDX-License-Identifier: MIT
// The X11 module's table of entry points and the one symbol it exports.

#include <type_traits>

#include "drivers/module_entry.h"
#include "drivers/x11/x11_screen.h"

namespace {

constexpr char kFailed[] = "the screen driver failed";
using Table = zirlep3::module_entry::Table<zirlep3::x11::X11Screen, zirlep3::x11::Size, kFailed>;

}  // namespace

extern "C" ZIRLEP3_MODULE_EXPORT const zirlep3_screen_entry_points* zirlep3_screen_entry(void) {
  return &Table::kEntryPoints;
}

static_assert(std::is_same_v<decltype(&zirlep3_screen_entry), zirlep3_screen_entry_fn>);
