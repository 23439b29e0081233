// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>

namespace zirlep3 {

// One glyph: eight rows top to bottom; in each byte bit 7 is the leftmost pixel.
using Glyph = std::array<std::uint8_t, 8>;

// The glyph of a character; characters outside 32..126 give the blank glyph.
const Glyph& glyph_for(unsigned char c);

}  // namespace zirlep3
