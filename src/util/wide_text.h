// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zirlep3 {

// Windows' own text is UTF-16; the program's is UTF-8 throughout. Only the
// Windows build has these.

// UTF-8 as UTF-16; nothing when `text` is not valid UTF-8, so that a name is
// never changed on its way to the system.
std::optional<std::wstring> widen(std::string_view text);
// UTF-16 as UTF-8; a lone surrogate becomes U+FFFD.
std::string narrow(std::wstring_view text);

}  // namespace zirlep3
