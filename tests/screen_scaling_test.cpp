// SPDX-License-Identifier: MIT
// The placement of the picture on a screen: its 4:3 shape, the whole-number scale,
// the centring and the row stretch. Pure arithmetic, so no display is needed.
#include "drivers/screen/scaling.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "graphics/modes.h"

namespace zirlep3::screen {

// Readable failure messages.
void PrintTo(const Size& s, std::ostream* os) { *os << s.width << "x" << s.height; }
void PrintTo(const Rect& r, std::ostream* os) { *os << r.width << "x" << r.height << " at (" << r.x << ", " << r.y << ")"; }

namespace {

const ModeInfo& mode_of(const AdapterInfo& adapter, std::int16_t number) { return *adapter.find_mode(number); }

TEST(ScreenScaling, EveryAdapterModeIsSeenAt4By3) {
  const AdapterInfo vga = vga_adapter();
  for (const ModeInfo& mode : vga.modes) EXPECT_EQ(display_size(mode), (Size{640, 480})) << mode.number;
  EXPECT_EQ(display_size(mode_of(ega_adapter(), 1)), (Size{640, 480}));
}

TEST(ScreenScaling, SquarePixelsKeepTheirSize) {
  EXPECT_EQ(display_size(mode_of(sized_adapter(301, 7), 2)), (Size{301, 7}));
}

TEST(ScreenScaling, LargestWholeScaleCentred) {
  EXPECT_EQ(fit({640, 480}, {640, 480}), (Rect{0, 0, 640, 480}));
  EXPECT_EQ(fit({640, 480}, {1024, 768}), (Rect{192, 144, 640, 480}));
  EXPECT_EQ(fit({640, 480}, {1600, 1200}), (Rect{160, 120, 1280, 960}));
  EXPECT_EQ(fit({640, 480}, {1279, 2000}), (Rect{319, 760, 640, 480}));
  // A 16:9 panel: the height decides, at scale 4.
  EXPECT_EQ(fit({640, 480}, {3840, 2160}), (Rect{640, 120, 2560, 1920}));
  // An odd margin puts the extra pixel on the right and at the bottom.
  EXPECT_EQ(fit({3, 5}, {10, 11}), (Rect{2, 0, 6, 10}));
}

TEST(ScreenScaling, ShrinksOnlyWhenScaleOneDoesNotFit) {
  EXPECT_EQ(fit({2000, 1000}, {1024, 768}), (Rect{0, 128, 1024, 512}));
  EXPECT_EQ(fit({1000, 2000}, {1024, 768}), (Rect{320, 0, 384, 768}));
  EXPECT_EQ(fit({16384, 1}, {800, 600}), (Rect{0, 299, 800, 1}));
  EXPECT_EQ(fit({640, 480}, {0, 480}), Rect{});
}

TEST(ScreenScaling, FitStaysInsideAndKeepsTheShape) {
  // Every placement lies inside the output, touches it on at least one side, and
  // is an exact multiple of the picture whenever it is not shrunk.
  for (int pw : {1, 7, 320, 640, 1023}) {
    for (int ph : {1, 5, 200, 480}) {
      for (int ow : {1, 639, 640, 1366, 2561}) {
        for (int oh : {1, 479, 768, 1441}) {
          const Rect r = fit({pw, ph}, {ow, oh});
          SCOPED_TRACE(testing::Message() << pw << "x" << ph << " on " << ow << "x" << oh);
          ASSERT_GE(r.x, 0);
          ASSERT_GE(r.y, 0);
          ASSERT_LE(r.x + r.width, ow);
          ASSERT_LE(r.y + r.height, oh);
          ASSERT_LE(r.x + r.width + r.x, ow);
          ASSERT_GE(r.x + r.width + r.x + 1, ow);
          if (r.width >= pw && r.height >= ph) {
            ASSERT_EQ(r.width % pw, 0);
            ASSERT_EQ(r.width / pw, r.height / ph);
            const int k = r.width / pw;
            ASSERT_TRUE((k + 1) * pw > ow || (k + 1) * ph > oh);
          }
        }
      }
    }
  }
}

TEST(ScreenScaling, StretchShowsEveryRowInOrder) {
  // 350 rows on 480: every row appears, once or twice, in order, and never out of range.
  std::vector<int> seen(350, 0);
  int previous = -1;
  for (int y = 0; y < 480; ++y) {
    const int from = source_index(y, 350, 480);
    ASSERT_GE(from, previous);
    ASSERT_LE(from, previous + 1);
    ++seen[static_cast<std::size_t>(from)];
    previous = from;
  }
  for (int n : seen) EXPECT_TRUE(n == 1 || n == 2);
  EXPECT_EQ(source_index(0, 350, 480), 0);
  EXPECT_EQ(source_index(479, 350, 480), 349);
  // An unchanged size maps every row to itself.
  for (int y = 0; y < 480; ++y) ASSERT_EQ(source_index(y, 480, 480), y);
}

}  // namespace
}  // namespace zirlep3::screen
