// SPDX-License-Identifier: MIT
// The frame conversion: every pixel of a kept, stretched or shrunk picture,
// and a shrunk picture that loses none of its thin lines.
#include "drivers/screen/frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "drivers/screen/scaling.h"
#include "support/seed.h"

namespace zirlep3::screen {
namespace {

// Distinct, recognisable output values: 0xC0DE00 plus the palette index.
PixelTable test_table() {
  PixelTable table{};
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = 0xC0DE00u + static_cast<std::uint32_t>(i);
  return table;
}

std::uint8_t index_of(std::uint32_t pixel) { return static_cast<std::uint8_t>(pixel - 0xC0DE00u); }

struct Frame {
  int width, height;
  std::vector<std::uint32_t> pixels;
  std::uint8_t at(int x, int y) const { return index_of(pixels[static_cast<std::size_t>(y) * width + x]); }
};

Frame convert(const Surface& surface, int width, int height) {
  Frame f{width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height, 0xDEADu)};
  screen::convert(surface, {f.pixels.data(), width * 4, {width, height}, test_table()});
  return f;
}

Surface random_surface(int width, int height, std::mt19937& rng) {
  Surface s(width, height);
  for (auto& p : s.pixels) p = static_cast<std::uint8_t>(rng() % 16);
  return s;
}

// What an output pixel must show, found the slow way: the lightest colour of
// the block of surface pixels its row and column spans cover.
std::uint8_t expected_at(const Surface& s, int x, int y, int width, int height) {
  const Span rows = source_span(y, s.height, height);
  const Span columns = source_span(x, s.width, width);
  std::uint8_t best = 0;
  for (int r = rows.first; r < rows.end; ++r)
    for (int c = columns.first; c < columns.end; ++c)
      if (kShrinkRank[s.at(c, r)] > kShrinkRank[best]) best = s.at(c, r);
  return best;
}

// The output row (or column) whose span holds surface row `i`.
int covering(int i, int count, int shown) {
  for (int out = 0; out < shown; ++out)
    if (const Span span = source_span(out, count, shown); span.first <= i && i < span.end) return out;
  return -1;
}

TEST(FrameShrinkOrder, LightestColourWinsAndEveryColourHasItsOwnPlace) {
  std::vector<std::uint8_t> ranks(kShrinkRank.begin(), kShrinkRank.end());
  std::sort(ranks.begin(), ranks.end());
  for (std::size_t i = 0; i < ranks.size(); ++i) EXPECT_EQ(ranks[i], i);
  EXPECT_EQ(kShrinkRank[0], 0);   // black loses to everything
  EXPECT_EQ(kShrinkRank[15], 15);  // white wins over everything
  EXPECT_EQ(kShrinkRank[1], 1);   // blue is the darkest colour
  EXPECT_LT(kShrinkRank[8], kShrinkRank[7]);   // dark grey under light grey
  EXPECT_LT(kShrinkRank[5], kShrinkRank[8]);   // magenta under dark grey
  EXPECT_LT(kShrinkRank[13], kShrinkRank[14]);  // light magenta under yellow
}

TEST(FrameSpans, AShrunkSideSharesOutEverySurfaceRowOnce) {
  for (const auto& [count, shown] : {std::pair{16384, 1200}, {350, 240}, {7, 3}, {1000, 999}, {5, 1}}) {
    SCOPED_TRACE(::testing::Message() << count << " on " << shown);
    int next = 0;
    for (int i = 0; i < shown; ++i) {
      const Span span = source_span(i, count, shown);
      ASSERT_EQ(span.first, next);
      ASSERT_GT(span.end, span.first);
      next = span.end;
    }
    EXPECT_EQ(next, count);
  }
  // Kept or stretched, a span is the one row under the centre.
  EXPECT_EQ(source_span(479, 350, 480), (Span{349, 350}));
  EXPECT_EQ(source_span(7, 480, 480), (Span{7, 8}));
}

TEST(Frame, KeptAndStretchedPicturesShowOneSurfacePixelEach) {
  std::mt19937 rng(7);
  for (const auto& [sw, sh, w, h] : {std::array{640, 480, 640, 480}, {640, 350, 640, 480}, {5, 3, 10, 7}}) {
    SCOPED_TRACE(::testing::Message() << sw << "x" << sh << " on " << w << "x" << h);
    const Surface s = random_surface(sw, sh, rng);
    const Frame f = convert(s, w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        ASSERT_EQ(f.at(x, y), s.at(source_index(x, sw, w), source_index(y, sh, h))) << x << ", " << y;
  }
}

TEST(Frame, ShrunkPixelsShowTheLightestColourTheyCover) {
  // Both sides shrunk, one shrunk and one stretched (640 x 350 seen at 4:3 in a
  // small window), odd ratios, and a side shrunk to a single pixel.
  const std::uint64_t seed = zirlep3::testing::test_seed();
  std::mt19937 rng(static_cast<std::mt19937::result_type>(seed));
  SCOPED_TRACE(zirlep3::testing::replay_note(seed));
  for (const auto& [sw, sh, w, h] : {std::array{1000, 750, 333, 250}, {640, 350, 600, 450}, {640, 350, 320, 240},
                                    {101, 37, 10, 36}, {64, 64, 1, 1}, {9, 400, 9, 13}}) {
    SCOPED_TRACE(::testing::Message() << sw << "x" << sh << " on " << w << "x" << h);
    const Surface s = random_surface(sw, sh, rng);
    const Frame f = convert(s, w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) ASSERT_EQ(f.at(x, y), expected_at(s, x, y, w, h)) << x << ", " << y;
  }
}

TEST(Frame, AThinLineStaysVisibleWhenShrunk) {
  // One-pixel lines of each colour on black, anywhere, at any shrink: the line's
  // colour shows in the output row or column that covers it, along its whole length.
  const std::uint64_t seed = zirlep3::testing::test_seed();
  std::mt19937 rng(static_cast<std::mt19937::result_type>(seed));
  SCOPED_TRACE(zirlep3::testing::replay_note(seed));
  for (int round = 0; round < 40; ++round) {
    const int sw = 200 + static_cast<int>(rng() % 3000), sh = 200 + static_cast<int>(rng() % 3000);
    const int w = 1 + static_cast<int>(rng() % 199), h = 1 + static_cast<int>(rng() % 199);
    const auto colour = static_cast<std::uint8_t>(1 + rng() % 15);
    const int row = static_cast<int>(rng() % static_cast<unsigned>(sh));
    const int column = static_cast<int>(rng() % static_cast<unsigned>(sw));
    Surface s(sw, sh);
    std::fill_n(s.row(row), sw, colour);
    for (int y = 0; y < sh; ++y) s.row(y)[column] = colour;
    const Frame f = convert(s, w, h);
    SCOPED_TRACE(::testing::Message() << sw << "x" << sh << " on " << w << "x" << h << ", colour "
                                    << int{colour} << " at row " << row << ", column " << column);
    const int out_row = covering(row, sh, h);
    const int out_column = covering(column, sw, w);
    for (int x = 0; x < w; ++x) ASSERT_EQ(f.at(x, out_row), colour) << "x " << x;
    for (int y = 0; y < h; ++y) ASSERT_EQ(f.at(out_column, y), colour) << "y " << y;
  }
}

TEST(Frame, RowsChangedInTheSurfaceAreMadeAgainAloneAsTheWholeFrameWouldBe) {
  // A change to some surface rows (the echo of a key) needs only the output
  // rows that show them converted again: patched that way, the old frame is
  // the new one, and no other output row differs.
  const std::uint64_t seed = zirlep3::testing::test_seed();
  std::mt19937 rng(static_cast<std::mt19937::result_type>(seed));
  SCOPED_TRACE(zirlep3::testing::replay_note(seed));
  for (const auto& [sw, sh, w, h] : {std::array{640, 480, 640, 480}, {640, 350, 640, 480}, {1000, 750, 333, 250},
                                     {640, 350, 320, 240}, {301, 97, 301, 97}, {64, 64, 1, 1}}) {
    SCOPED_TRACE(::testing::Message() << sw << "x" << sh << " on " << w << "x" << h);
    for (int round = 0; round < 20; ++round) {
      Surface s = random_surface(sw, sh, rng);
      Frame patched = convert(s, w, h);
      const int first = static_cast<int>(rng() % static_cast<unsigned>(sh));
      const Span changed{first, std::min(sh, first + 1 + static_cast<int>(rng() % 9))};
      for (int y = changed.first; y < changed.end; ++y)
        for (int x = 0; x < sw; ++x) s.row(y)[x] = static_cast<std::uint8_t>(rng() % 16);
      const Frame whole = convert(s, w, h);
      const Span rows = rows_showing(changed, sh, h);
      ASSERT_LT(rows.first, rows.end);
      for (int y = 0; y < h; ++y) {
        // Braced: the assertion macro is an if-else of its own.
        if (y < rows.first || y >= rows.end) {
          for (int x = 0; x < w; ++x) ASSERT_EQ(patched.at(x, y), whole.at(x, y)) << "row " << y << " changed";
        }
      }
      screen::convert(PixelView(s),
                      {patched.pixels.data() + static_cast<std::size_t>(rows.first) * w, w * 4, {w, h}, test_table()},
                      rows);
      ASSERT_EQ(patched.pixels, whole.pixels) << "rows " << rows.first << " to " << rows.end;
    }
  }
}

TEST(Frame, WritesOnlyTheFrameNotThePaddingOfItsRows) {
  std::mt19937 rng(3);
  const Surface s = random_surface(300, 200, rng);
  for (const auto& [w, h] : {std::pair{300, 200}, {150, 100}}) {
    const int pitch = (w + 3) * 4;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w + 3) * h, 0xDEADu);
    screen::convert(s, {pixels.data(), pitch, {w, h}, test_table()});
    for (int y = 0; y < h; ++y)
      for (int x = w; x < w + 3; ++x) ASSERT_EQ(pixels[static_cast<std::size_t>(y) * (w + 3) + x], 0xDEADu);
  }
}

}  // namespace
}  // namespace zirlep3::screen
