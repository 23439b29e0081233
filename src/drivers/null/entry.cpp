// SPDX-License-Identifier: MIT
// The null module's table of entry points and the one symbol it exports.
#include <type_traits>

#include "drivers/module_entry.h"
#include "drivers/null/null_screen.h"

namespace {

constexpr char kFailed[] = "the null screen failed";
using Table = zirlep3::module_entry::Table<zirlep3::null::NullScreen, zirlep3::screen::Size, kFailed>;

}  // namespace

extern "C" ZIRLEP3_MODULE_EXPORT const zirlep3_screen_entry_points* zirlep3_screen_entry(void) {
  return &Table::kEntryPoints;
}

static_assert(std::is_same_v<decltype(&zirlep3_screen_entry), zirlep3_screen_entry_fn>);
