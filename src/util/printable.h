// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace zirlep3 {

// Text from outside (a path, an argument) made safe to print on one line of a
// terminal: control characters, C1 controls, Unicode's format and separator
// characters (categories Cf, Zl, Zp: U+202E, U+2028, U+200B...) and bytes that
// are not UTF-8 are written as escapes (\n, \t, \x1b, \u009b, \u202e,
// \U000e0001); everything else, other languages' letters included, is kept
// as it is.
std::string printable(std::string_view text);

// The same, between single quotes, as every message names a file or an argument.
std::string quote(std::string_view text);

}  // namespace zirlep3
