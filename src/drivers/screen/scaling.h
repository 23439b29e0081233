// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <cstdint>

#include "graphics/modes.h"

namespace zirlep3::screen {

struct Size {
  int width = 0;
  int height = 0;
  friend constexpr bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

// The size a mode is seen at on a 4:3 monitor, in square units. Its aspect
// ratio says how much taller than wide each pixel is, so only the height
// changes: 640 x 350 is seen as 640 x 480, as on the monitor it was made for.
constexpr Size display_size(const ModeInfo& mode) {
  if (mode.aspect == 10000 || mode.aspect == 0) return {mode.width, mode.height};
  const std::int64_t scaled = (static_cast<std::int64_t>(mode.height) * 10000 * 2 + mode.aspect) / (std::int64_t{2} * mode.aspect);
  return {mode.width, static_cast<int>(std::max(std::int64_t{1}, scaled))};
}

// Where a picture of `picture` units goes in an output of `output` pixels:
// centred, at the largest whole-number scale that fits so every pixel stays
// sharp and the same size. Only when even scale 1 does not fit is it shrunk,
// then by a fraction that keeps its shape.
constexpr Rect fit(Size picture, Size output) {
  if (picture.width <= 0 || picture.height <= 0 || output.width <= 0 || output.height <= 0) return {};
  const int scale = std::min(output.width / picture.width, output.height / picture.height);
  Size shown{picture.width * scale, picture.height * scale};
  if (scale == 0) {
    // The narrower fit decides; the other side follows in 64 bits, rounded down.
    if (static_cast<std::int64_t>(output.width) * picture.height <=
        static_cast<std::int64_t>(output.height) * picture.width) {
      shown = {output.width,
               static_cast<int>(static_cast<std::int64_t>(picture.height) * output.width / picture.width)};
    } else {
      shown = {static_cast<int>(static_cast<std::int64_t>(picture.width) * output.height / picture.height),
               output.height};
    }
    shown.width = std::max(shown.width, 1);
    shown.height = std::max(shown.height, 1);
  }
  return {(output.width - shown.width) / 2, (output.height - shown.height) / 2, shown.width, shown.height};
}

// The size of a window for a picture `shown` pixels large (its size on a 4:3
// monitor) in `room`, the usable area less the window's frame: the picture at
// scale 1 where it fits, else shrunk in its shape; a `native` picture takes all
// the room, and is then fitted into it as in any window.
constexpr Size window_size(Size shown, Size room, bool native) {
  if (native) return room;
  if (const Rect fitted = fit(shown, room); fitted.width < shown.width) return {fitted.width, fitted.height};
  return shown;
}

// The surface row (or column) shown at output row `i` when `count` rows are
// stretched or shrunk to `shown` rows: the one under the centre of the output
// row, so a whole-number stretch repeats every row equally often.
constexpr int source_index(int i, int count, int shown) {
  return static_cast<int>((2LL * i + 1) * count / (2LL * shown));
}

// The surface rows (or columns) [first, end) that output row `i` shows when
// `count` rows become `shown`. Stretched (or kept), that is the one row under
// the output row's centre; shrunk, the output rows share the surface rows out
// among them, each surface row going to exactly one output row, so none is lost.
struct Span {
  int first = 0;
  int end = 0;
  friend constexpr bool operator==(const Span&, const Span&) = default;
};

// Both spans and what lies between them; an empty span adds nothing.
constexpr Span joined(Span a, Span b) {
  if (a.first == a.end) return b;
  if (b.first == b.end) return a;
  return {std::min(a.first, b.first), std::max(a.end, b.end)};
}

constexpr Span source_span(int i, int count, int shown) {
  if (shown >= count) {
    const int row = source_index(i, count, shown);
    return {row, row + 1};
  }
  return {static_cast<int>(static_cast<std::int64_t>(i) * count / shown),
          static_cast<int>((static_cast<std::int64_t>(i) + 1) * count / shown)};
}

}  // namespace zirlep3::screen
