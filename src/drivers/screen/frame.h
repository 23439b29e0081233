// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>

#include "drivers/screen/scaling.h"
#include "graphics/palette.h"
#include "graphics/surface.h"

namespace zirlep3::screen {

// The output's 32-bit pixel value for each of the 16 palette indices.
using PixelTable = std::array<std::uint32_t, 16>;

// Which colour an output pixel shows when it covers several surface pixels of
// a shrunk picture: the lightest of them, by luma (299 R + 587 G + 114 B, which
// tells all sixteen colours apart). Black is darkest, so a line one pixel thin
// on black, or on any darker colour, never vanishes. kShrinkRank[index] is the
// colour's place in that order, 0 for black, 15 for white.
inline constexpr std::array<std::uint8_t, 16> kShrinkRank = [] {
  std::array<std::uint8_t, 16> rank{};
  auto luma = [](const Rgb& c) { return 299 * c.r + 587 * c.g + 114 * c.b; };
  for (std::size_t i = 0; i < kPalette.size(); ++i)
    for (const Rgb& other : kPalette) rank[i] += luma(other) < luma(kPalette[i]) ? 1 : 0;
  return rank;
}();

// Where a frame goes: 32-bit pixels `pitch` bytes a row, in a frame of
// `size` output pixels, each palette index shown as `format` says.
struct Target {
  void* pixels;
  int pitch;
  Size size;
  const PixelTable& format;
};

// Converts the surface into the target's whole frame: one frame's work. Along
// each side the surface is stretched (or kept) by showing the surface pixel
// under the output pixel's centre, so a mode with tall pixels gets its 4:3
// shape here; a side that is shrunk gives each output pixel its share of
// surface pixels (source_span) and shows the lightest of them (kShrinkRank).
// Either way the renderer is left nothing but whole-number scales.
void convert(const PixelView& surface, const Target& target);
void convert(const Surface& surface, const Target& target);

// The same for the frame's rows [rows.first, rows.end) alone, as the whole
// conversion makes them; the target's pixels hold those rows only, from the
// first.
void convert(const PixelView& surface, const Target& target, Span rows);

// Blackens the 32-bit pixels around the picture's place, each once; the
// conversion writes the picture's own, so none of them shows black in between.
void clear_around(std::uint8_t* pixels, int pitch, Size size, const Rect& place);

// The output rows of a frame `shown` rows high that show any of the surface
// rows `changed` of `count`: what must be converted again after they change.
// Empty (first == end) when none does.
Span rows_showing(Span changed, int count, int shown);

}  // namespace zirlep3::screen
