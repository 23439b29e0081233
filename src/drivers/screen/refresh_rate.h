// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace zirlep3::screen {

// A refresh rate as the program writes it, from millihertz: "60" for a whole
// rate (to the hundredth), else two decimals, "59.94", "74.93".
inline std::string refresh_text(int millihertz) {
  const int hundredths = (millihertz + 5) / 10;
  std::string text = std::to_string(hundredths / 100);
  if (const int fraction = hundredths % 100; fraction != 0) {
    text += '.';
    text += static_cast<char>('0' + fraction / 10);
    text += static_cast<char>('0' + fraction % 10);
  }
  return text;
}

}  // namespace zirlep3::screen
