// SPDX-License-Identifier: MIT
#include "drivers/screen/text_echo.h"

#include "graphics/font.h"
#include "graphics/raster.h"

namespace zirlep3::screen {

void TextEcho::start(Surface* surface) { start(surface ? PixelView(*surface) : PixelView()); }

// Cells saved from the former picture are dropped, or erase() would copy its pixels into the new
// one.
void TextEcho::start(PixelView surface) {
  surface_ = surface;
  saved_.clear();
}

bool TextEcho::put(unsigned char c) {
  if (!surface_.pixels || c < 32 || c > 126) return false;
  const int columns = surface_.width / kCell;
  const int rows = surface_.height / kCell;
  // The number of saved cells doubles as the cursor: it is the index of the next character's cell.
  const auto index = static_cast<int>(saved_.size());
  // Only whole cells are used; when the screen is full the rest is not shown.
  if (columns == 0 || index >= columns * rows) return false;
  // With 80 columns, index 83 gives column 3, so left is 3 * kCell.
  const int left = index % columns * kCell;
  const int top = cell_top(saved_.size());
  // The picture's pixels are kept before the glyph covers them, for erase() to put back.
  Cell& under = saved_.emplace_back();
  for (int y = 0; y < kCell; ++y) {
    const std::uint8_t* row = surface_.row(top + y) + left;
    for (int x = 0; x < kCell; ++x) under[static_cast<std::size_t>(y * kCell + x)] = row[x];
  }
  draw_glyph(surface_, left, top, glyph_for(c), 1, kInk, kPaper);
  return true;
}

bool TextEcho::erase() {
  if (!surface_.pixels || saved_.empty()) return false;
  // Not zero here, since put() saves a cell only when a column fits.
  const int columns = surface_.width / kCell;
  const int index = static_cast<int>(saved_.size()) - 1;
  const int left = index % columns * kCell;
  const int top = cell_top(saved_.size() - 1);
  const Cell& under = saved_.back();
  for (int y = 0; y < kCell; ++y) {
    std::uint8_t* row = surface_.row(top + y) + left;
    for (int x = 0; x < kCell; ++x) row[x] = under[static_cast<std::size_t>(y * kCell + x)];
  }
  // Popped last, because `under` refers into saved_.
  saved_.pop_back();
  return true;
}

}  // namespace zirlep3::screen
