// SPDX-License-Identifier: MIT
// The KMS module's table of entry points and the one symbol it exports.

#include <type_traits>

#include "drivers/kms/kms_screen.h"
#include "drivers/module_entry.h"

namespace {

constexpr char kFailed[] = "the console driver failed";
using Table = zirlep3::module_entry::Table<zirlep3::kms::KmsScreen, zirlep3::screen::Size, kFailed>;

}  // namespace

extern "C" ZIRLEP3_MODULE_EXPORT const zirlep3_screen_entry_points* zirlep3_screen_entry(void) {
  return &Table::kEntryPoints;
}

static_assert(std::is_same_v<decltype(&zirlep3_screen_entry), zirlep3_screen_entry_fn>);
