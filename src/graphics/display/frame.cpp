// SPDX-License-Identifier: MIT
#include "graphics/display/frame.h"

#include <cstring>
#include <vector>

#include "graphics/display/scaling.h"

namespace zirlep3::display {

// Turns palette indices into 32-bit pixels one output row at a time, looking up a row when its
// source row changes and copying the row above when it does not; a zero or negative size leaves
// the output untouched.
void convert_frame(const Surface& surface, const PixelTable& table, int width, int height, void* pixels,
                   int pitch) {
  if (surface.width <= 0 || surface.height <= 0 || width <= 0 || height <= 0) return;
  auto* out = static_cast<std::uint8_t*>(pixels);
  const std::size_t row_bytes = static_cast<std::size_t>(width) * sizeof(std::uint32_t);
  // Columns are resampled only when the picture is shrunk to fit.
  std::vector<int> columns;
  if (width != surface.width) {
    columns.resize(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x) columns[static_cast<std::size_t>(x)] = source_index(x, surface.width, width);
  }
  // No source row is -1, so row 0 is converted and the copy below never reaches above the buffer.
  int previous = -1;
  for (int y = 0; y < height; ++y) {
    auto* dst = reinterpret_cast<std::uint32_t*>(out + static_cast<std::ptrdiff_t>(y) * pitch);
    const int from = source_index(y, surface.height, height);
    if (from == previous) {
      // A stretched row repeats the one above it.
      std::memcpy(dst, out + static_cast<std::ptrdiff_t>(y - 1) * pitch, row_bytes);
      continue;
    }
    const std::uint8_t* src = surface.row(from);
    if (columns.empty()) {
      // The mask keeps the index inside the 16-entry table: a byte of 17 would read entry 1.
      for (int x = 0; x < width; ++x) dst[x] = table[src[x] & 15u];
    } else {
      for (int x = 0; x < width; ++x) dst[x] = table[src[columns[static_cast<std::size_t>(x)]] & 15u];
    }
    previous = from;
  }
}

}  // namespace zirlep3::display
