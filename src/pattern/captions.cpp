// SPDX-License-Identifier: MIT
#include "pattern/test_pattern.h"

namespace zirlep3 {

namespace {
// Caption k stands at k thirtieths of the height, the row height truncated first.
void caption(Graphics& g, int row, std::string_view text) {
  const std::int16_t x = static_cast<std::int16_t>(g.GetMaxX() / 2);
  const std::int16_t y = static_cast<std::int16_t>((g.GetMaxY() / 30) * row);
  g.OutTextXY(x, y, text);
}
}  // namespace

void draw_captions(Graphics& g, DateStrings& date, const Clock& clock) {
  g.SetColor(9);
  g.SetTextJustify(CenterText, CenterText);
  g.SetTextStyle(DefaultFont, HorizDir, 2);
  caption(g, 3, "ZIRLEP3");
  g.SetTextStyle(DefaultFont, HorizDir, 1);
  caption(g, 27, "EGA/VGA Monitor");
  caption(g, 28, "Test Pattern Generator");
  // The date is read here, once, after the fixed captions are on the screen.
  BuildDateStrings(date, clock);
  const std::int16_t x = static_cast<std::int16_t>(g.GetMaxX() / 2);
  const std::int16_t y = static_cast<std::int16_t>((g.GetMaxY() / 30) * 29);
  g.OutTextXY(x, y, join_date_line(date));
}

}  // namespace zirlep3
