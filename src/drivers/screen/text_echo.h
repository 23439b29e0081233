// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "graphics/surface.h"

namespace zirlep3::screen {

// The console's echo of the typed line, written over the picture in 8 x 8
// character cells from the top-left corner, light grey on black, wrapping at
// the right edge. Each cell keeps what it covered so Backspace can give the
// picture back exactly.
class TextEcho {
 public:
  static constexpr int kCell = 8;
  static constexpr std::uint8_t kInk = 7;
  static constexpr std::uint8_t kPaper = 0;

  // Starts a new line on `surface`, or on nothing.
  void start(Surface* surface);
  void start(PixelView surface);
  // Echoes one character; false when it was not shown (no room, or not printable).
  bool put(unsigned char c);
  // Takes the last character back; false when there was none.
  bool erase();
  // How many characters are shown.
  std::size_t length() const { return saved_.size(); }
  // The surface row where the cell of character `index` (from 0) begins; the
  // cell takes kCell rows from there.
  int cell_top(std::size_t index) const {
    const int columns = surface_.width / kCell;
    return columns > 0 ? static_cast<int>(index / static_cast<std::size_t>(columns)) * kCell : 0;
  }

 private:
  using Cell = std::array<std::uint8_t, kCell * kCell>;

  PixelView surface_;
  std::vector<Cell> saved_;
};

}  // namespace zirlep3::screen
