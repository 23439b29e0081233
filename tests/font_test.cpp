// SPDX-License-Identifier: MIT
#include "graphics/font.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace zirlep3 {
namespace {

constexpr int kFirst = 32;
constexpr int kLast = 126;

bool is_blank(const Glyph& g) {
  for (std::uint8_t row : g)
    if (row != 0) return false;
  return true;
}

bool pixel(const Glyph& g, int x, int y) {
  return (g[static_cast<std::size_t>(y)] & (0x80u >> x)) != 0;
}

std::string describe(int c) {
  return "character " + std::to_string(c) + " '" + static_cast<char>(c) + "'";
}

TEST(Font, SpaceIsBlank) { EXPECT_TRUE(is_blank(glyph_for(' '))); }

TEST(Font, EveryVisibleCharacterSetsAPixel) {
  for (int c = kFirst + 1; c <= kLast; ++c)
    EXPECT_FALSE(is_blank(glyph_for(static_cast<unsigned char>(c))))
        << describe(c);
}

TEST(Font, CharactersOutsideTheTableAreBlank) {
  for (int c = 0; c < kFirst; ++c)
    EXPECT_TRUE(is_blank(glyph_for(static_cast<unsigned char>(c)))) << c;
  for (int c = kLast + 1; c <= 255; ++c)
    EXPECT_TRUE(is_blank(glyph_for(static_cast<unsigned char>(c)))) << c;
}

TEST(Font, DistinctCharactersHaveDistinctGlyphs) {
  for (int a = kFirst; a <= kLast; ++a)
    for (int b = a + 1; b <= kLast; ++b)
      EXPECT_NE(glyph_for(static_cast<unsigned char>(a)),
                glyph_for(static_cast<unsigned char>(b)))
          << describe(a) << " and " << describe(b);
}

// 'L' is lopsided both ways, so it pins down the bit order: bit 7 is the
// leftmost pixel and row 0 is the top.
TEST(Font, LetterLHasItsStemOnTheLeftAndItsFootAtTheBottom) {
  const Glyph& l = glyph_for('L');
  for (int y = 0; y <= 6; ++y) EXPECT_TRUE(pixel(l, 0, y)) << "stem, row " << y;
  for (int y = 0; y <= 5; ++y)
    for (int x = 2; x < 8; ++x)
      EXPECT_FALSE(pixel(l, x, y)) << "above the foot, x " << x << " y " << y;
  for (int x = 0; x <= 5; ++x) EXPECT_TRUE(pixel(l, x, 6)) << "foot, x " << x;
  EXPECT_EQ(l[0], 0xC0u);
  EXPECT_EQ(l[6], 0xFCu);
  EXPECT_EQ(l[7], 0u);
}

// Neighbouring glyphs in a line of text must not touch, so the right column
// belongs only to the underscore, which joins up into a continuous line.
TEST(Font, OnlyTheUnderscoreUsesTheRightmostColumn) {
  for (int c = kFirst; c <= kLast; ++c) {
    const Glyph& g = glyph_for(static_cast<unsigned char>(c));
    bool uses_right = false;
    for (std::uint8_t row : g) uses_right = uses_right || (row & 0x01u) != 0;
    EXPECT_EQ(uses_right, c == '_') << describe(c);
  }
}

// The bottom row is kept for descenders so that stacked lines stay apart.
TEST(Font, OnlyDescendersReachTheBottomRow) {
  const std::string descenders = "gjpqy,;_";
  for (int c = kFirst; c <= kLast; ++c) {
    const bool reaches = glyph_for(static_cast<unsigned char>(c))[7] != 0;
    EXPECT_EQ(reaches, descenders.find(static_cast<char>(c)) != std::string::npos)
        << describe(c);
  }
}

}  // namespace
}  // namespace zirlep3
