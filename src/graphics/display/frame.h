// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>

#include "graphics/surface.h"

namespace zirlep3::display {

// The output's 32-bit pixel value for each of the 16 palette indices.
using PixelTable = std::array<std::uint32_t, 16>;

// Converts the whole surface into `width` x `height` 32-bit output pixels:
// one frame's work. Output pixel (x, y) shows surface pixel
// (source_index(x, surface.width, width), source_index(y, surface.height, height)),
// so a mode with tall pixels is stretched to its 4:3 shape here, and a picture
// too big for the screen is shrunk here, leaving the renderer nothing but
// whole-number scales. `pitch` is the output's row length in bytes.
void convert_frame(const Surface& surface, const PixelTable& table, int width, int height, void* pixels,
                   int pitch);

}  // namespace zirlep3::display
