// SPDX-License-Identifier: MIT
// Properties of the rasterised figures, checked through the device on fake
// modes: lines, circles and pie slices against the true curves, clipping
// against a crop of a larger surface, and seeded random calls across the whole
// 16-bit range of every argument.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <limits>
#include <numbers>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "graphics/device.h"
#include "graphics/graphics.h"
#include "graphics/raster.h"
#include "support/fake_driver.h"
#include "support/seed.h"

namespace zirlep3 {
namespace {

using testing::crop;
using testing::FakeDevice;

// Outline and fill colours differ from each other and from 0, because the checks below take 0 as
// background and tell outline from fill by value. In the text pictures they show as E and 4.
constexpr std::uint8_t kInk = 14;
constexpr std::uint8_t kFill = 4;
constexpr double kHalf = 0.5 + 1e-9;  // exact halves may round either way
// Each bit is set, so a slice filled with it should show no background inside. The checks that
// count holes next to fill pixels depend on that.
constexpr FillPattern kSolid = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Integer division cuts off the fraction, and the expected curves must use the same cut radius.
// Radius 11 at aspect 7291 gives 80201 / 10000 = 8, and radius 1 gives 0, a flat ellipse.
long vertical_radius(long r, long aspect) { return r * aspect / 10000; }

// Signed and wider than the 16-bit drawing arguments, so a neighbour one step off the surface,
// such as x = -1, can be stored and then tested.
struct Pixel {
  long x, y;
};

// Lists pixels row by row from the top, and from left to right within a row. The result is empty
// when the whole surface has the background colour.
std::vector<Pixel> pixels_not(const Surface& s, std::uint8_t background) {
  std::vector<Pixel> out;
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x)
      if (s.at(x, y) != background) out.push_back({x, y});
  return out;
}

// ---------------------------------------------------------------------------
// Lines.

// A fully visible line: one pixel for every step along its major axis, from
// end to end, each within half a pixel of the true line.
void expect_true_line(const Surface& s, long x0, long y0, long x1, long y1) {
  const long dx = x1 - x0, dy = y1 - y0;
  // When both distances are equal the line counts as x-major. On a diagonal either axis gives the
  // same steps, so the choice does not affect the result.
  const bool x_major = std::labs(dx) >= std::labs(dy);
  const long n = std::max(std::labs(dx), std::labs(dy));
  const std::vector<Pixel> got = pixels_not(s, 0);
  // This count works together with the checks in the loop. With n + 1 pixels, no major position
  // used twice and none outside the ends, each step must hold exactly one pixel. An offset of 15,4
  // has n = 15 and so needs 16 pixels.
  EXPECT_EQ(got.size(), static_cast<std::size_t>(n + 1));
  EXPECT_EQ(s.at(static_cast<int>(x0), static_cast<int>(y0)), kInk) << "start point";
  EXPECT_EQ(s.at(static_cast<int>(x1), static_cast<int>(y1)), kInk) << "end point";
  std::set<long> majors;
  for (const Pixel& p : got) {
    const long major = x_major ? p.x : p.y, minor = x_major ? p.y : p.x;
    const long m0 = x_major ? x0 : y0, n0 = x_major ? y0 : x0;
    // t is the fraction of the way from start to end. For a line drawn leftwards or upwards both
    // the numerator and the divisor are negative, so t still runs from 0 to 1. A line of a single
    // point has n = 0 and would divide by zero, so it takes 0 directly.
    const double t = n == 0 ? 0.0 : static_cast<double>(major - m0) / static_cast<double>(x_major ? dx : dy);
    EXPECT_GE(t, 0.0) << "pixel " << p.x << "," << p.y << " before the start";
    EXPECT_LE(t, 1.0) << "pixel " << p.x << "," << p.y << " past the end";
    const double true_minor = static_cast<double>(n0) + t * static_cast<double>(x_major ? dy : dx);
    EXPECT_LE(std::fabs(static_cast<double>(minor) - true_minor), kHalf)
        << "pixel " << p.x << "," << p.y << " is not the nearest to the line";
    // insert reports false when the major position is already in the set, which means that two
    // pixels share one step.
    EXPECT_TRUE(majors.insert(major).second) << "two pixels in one step at " << p.x << "," << p.y;
  }
}

// Offsets reach at most 18 across and 11 up or down from the centre (18, 11), so both ends lie on
// the 37 x 23 surface and expect_true_line may demand the full pixel count. Offset 14,7 rises half
// a pixel per step and so gives exact halves at odd steps.
TEST(RasterLine, EveryOctantHasOnePixelPerStepNearestTheTrueLine) {
  // From the middle of a 37 x 23 surface in every direction, including the
  // axes, the diagonals, and slopes that produce exact halves.
  const std::vector<std::pair<int, int>> ends = {
      {0, 0},   {15, 0},  {0, 10},  {-15, 0}, {0, -10}, {10, 10}, {-10, 10}, {10, -10}, {-10, -10},
      {15, 4},  {4, 10},  {-4, 10}, {-15, 4}, {-15, -4}, {-4, -10}, {4, -10}, {15, -4},  {14, 7},
      {-14, 7}, {7, -10}, {-6, -9}, {18, 1},  {1, 11},  {-18, -1}, {6, 3},   {-6, 3},   {2, 1}};
  for (auto [dx, dy] : ends) {
    SCOPED_TRACE("line to offset " + std::to_string(dx) + "," + std::to_string(dy));
    FakeDevice f(37, 23);
    f.device.SetColor(kInk);
    f.device.MoveTo(18, 11);
    f.device.LineTo(static_cast<std::int16_t>(18 + dx), static_cast<std::int16_t>(11 + dy));
    expect_true_line(f.surface(), 18, 11, 18 + dx, 11 + dy);
  }
}

// Six steps right and two down put the true rows at 1, 1.33, 1.67, 2, 2.33, 2.67 and 3. Rounded,
// these give runs of two, three and two pixels. No colour is set here, so the line appears as #
// and not as E.
TEST(RasterLine, SmallSlopeAsPicture) {
  FakeDevice f(9, 5);
  f.device.MoveTo(1, 1);
  f.device.LineTo(7, 3);
  EXPECT_EQ(testing::to_ascii(f.surface()), testing::ascii({
                                                 ".........",
                                                 ".##......",
                                                 "...###...",
                                                 "......##.",
                                                 ".........",
                                             }));
}

// Upright and level lines just beside the surface, and far along it, draw nothing.
TEST(RasterLine, LinesBesideTheSurfaceDrawNothing) {
  struct Case {
    int x0, y0, x1, y1;
  };
  // Columns run from 0 to 36 and rows from 0 to 22, so 37, 23 and -1 are the first positions off
  // the surface. Clipping that is wrong by one position would leave a visible edge line.
  const std::vector<Case> cases = {{37, -32768, 37, 32767}, {-1, -32768, -1, 32767}, {37, 0, 37, 22},
                                   {-1, 22, -1, 0},          {-32768, 23, 32767, 23}, {0, -1, 36, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE("line " + std::to_string(c.x0) + "," + std::to_string(c.y0) + " to " + std::to_string(c.x1) +
                 "," + std::to_string(c.y1));
    FakeDevice f(37, 23);
    f.device.SetColor(kInk);
    f.device.MoveTo(static_cast<std::int16_t>(c.x0), static_cast<std::int16_t>(c.y0));
    f.device.LineTo(static_cast<std::int16_t>(c.x1), static_cast<std::int16_t>(c.y1));
    // A newly made device of the same size supplies the blank picture to compare with.
    EXPECT_EQ(testing::to_ascii(f.surface()), testing::to_ascii(FakeDevice(37, 23).surface()));
  }
}

// A line whose ends lie far outside the surface shows, on every row or column
// it crosses, the pixel nearest to the true line.
TEST(RasterLine, ClippedLongLinesKeepTheirTrueCourse) {
  struct Case {
    long x0, y0, x1, y1;
  };
  // The ends are kept as long because their differences reach 65535, which does not fit in the 16
  // bits of the drawing arguments. The values themselves must stay within 16 bits, as they are
  // cast when drawn. No case has equal ends, so the division by the major distance below is
  // defined.
  const std::vector<Case> cases = {
      {-32768, -32768, 32767, 32767}, {-32768, 11, 32767, 11},     {5, -32768, 5, 32767},
      {-32768, -100, 32767, 120},     {32767, -32768, -32768, 32767}, {-30000, 30000, 30000, -29990},
      {-32768, 32767, 20, 0},         {36, 22, 32767, -32768},     {-5, -3, 40, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("line " + std::to_string(c.x0) + "," + std::to_string(c.y0) + " to " + std::to_string(c.x1) +
                 "," + std::to_string(c.y1));
    FakeDevice f(37, 23);
    f.device.SetColor(kInk);
    f.device.MoveTo(static_cast<std::int16_t>(c.x0), static_cast<std::int16_t>(c.y0));
    f.device.LineTo(static_cast<std::int16_t>(c.x1), static_cast<std::int16_t>(c.y1));
    const Surface& s = f.surface();
    const long dx = c.x1 - c.x0, dy = c.y1 - c.y0;
    const bool x_major = std::labs(dx) >= std::labs(dy);
    const long size_major = x_major ? s.width : s.height, size_minor = x_major ? s.height : s.width;
    // Walks the surface and not the line: for each column of an x-major line, or each row of a
    // y-major one, it works out where the true line passes and then scans the whole column or row
    // for drawn pixels.
    for (long major = 0; major < size_major; ++major) {
      const double t = static_cast<double>(major - (x_major ? c.x0 : c.y0)) / static_cast<double>(x_major ? dx : dy);
      const double true_minor = static_cast<double>(x_major ? c.y0 : c.x0) + t * static_cast<double>(x_major ? dy : dx);
      int count = 0;
      for (long minor = 0; minor < size_minor; ++minor) {
        const int x = static_cast<int>(x_major ? major : minor), y = static_cast<int>(x_major ? minor : major);
        if (s.at(x, y) == 0) continue;
        ++count;
        EXPECT_LE(std::fabs(static_cast<double>(minor) - true_minor), kHalf) << "pixel " << x << "," << y;
      }
      // Where the nearest pixel is surely on the surface it must be there.
      const bool inside = t >= 0 && t <= 1 && true_minor >= 0.5 && true_minor <= static_cast<double>(size_minor) - 1.5;
      // The margins in the condition allow for exact halves rounding either way. With 23 rows the
      // true position must lie in 0.5 to 21.5, so the nearest row is between 0 and 22 whichever
      // way it goes. Closer to the edge the pixel may rightly be missing.
      if (inside) {
        EXPECT_EQ(count, 1) << "step " << major;
      }
      // This holds for each step, also near the edges and beyond the ends of the line, where no
      // pixel at all is acceptable.
      EXPECT_LE(count, 1) << "step " << major;
    }
  }
}

// ---------------------------------------------------------------------------
// Circles.

TEST(RasterCircle, SmallCirclesAsPictures) {
  struct Case {
    std::uint16_t radius;
    std::uint16_t aspect;
    std::string picture;
  };
  // The centre is (3, 3) on a 7 x 7 surface, so radius 3 just touches all four edges at aspect
  // 10000. Radius 0 must still give a single pixel.
  const std::vector<Case> cases = {
      {0, 10000, testing::ascii({".......", ".......", ".......", "...#...", ".......", ".......", "......."})},
      {1, 10000, testing::ascii({".......", ".......", "...#...", "..#.#..", "...#...", ".......", "......."})},
      {2, 10000, testing::ascii({".......", "..###..", ".#...#.", ".#...#.", ".#...#.", "..###..", "......."})},
      {3, 10000, testing::ascii({"..###..", ".#...#.", "#.....#", "#.....#", "#.....#", ".#...#.", "..###.."})},
      // Vertical radius 1 * 7291 / 10000 = 0: the ellipse is flat.
      {1, 7291, testing::ascii({".......", ".......", ".......", "..###..", ".......", ".......", "......."})},
      // Vertical radius 3 * 7291 / 10000 = 2.
      {3, 7291, testing::ascii({".......", "..###..", "##...##", "#.....#", "##...##", "..###..", "......."})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("radius " + std::to_string(c.radius) + ", aspect " + std::to_string(c.aspect));
    FakeDevice f(7, 7, c.aspect);
    f.device.Circle(3, 3, c.radius);
    EXPECT_EQ(testing::to_ascii(f.surface()), c.picture);
  }
}

// Number of 8-connected groups among the pixels of colour c.
int groups_of_color(const Surface& s, std::uint8_t c) {
  // Scans for a pixel of the colour that no earlier group has reached, counts it as a new group,
  // and then marks everything connected to it. Diagonal neighbours count, since a thin outline
  // moves from row to row by diagonal steps.
  std::vector<char> seen(s.pixels.size(), 0);
  int groups = 0;
  for (int y0 = 0; y0 < s.height; ++y0)
    for (int x0 = 0; x0 < s.width; ++x0) {
      if (s.at(x0, y0) != c || seen[static_cast<std::size_t>(y0) * s.width + x0]) continue;
      ++groups;
      std::deque<Pixel> todo{{x0, y0}};
      seen[static_cast<std::size_t>(y0) * s.width + x0] = 1;
      while (!todo.empty()) {
        const Pixel p = todo.front();
        todo.pop_front();
        for (long ny = p.y - 1; ny <= p.y + 1; ++ny)
          for (long nx = p.x - 1; nx <= p.x + 1; ++nx) {
            // The bounds test must come first, because at() is then called with a position known
            // to be on the surface.
            if (!s.contains(nx, ny) || s.at(static_cast<int>(nx), static_cast<int>(ny)) != c) continue;
            char& mark = seen[static_cast<std::size_t>(ny) * s.width + nx];
            if (!mark) {
              // Pixels are marked when queued and not when taken out, so none enters the queue
              // twice.
              mark = 1;
              todo.push_back({nx, ny});
            }
          }
      }
    }
  return groups;
}

// Floods 4-connected from (x, y) over pixels of colour `through`; true if the
// flood reaches the surface's edge.
bool flood_reaches_edge(const Surface& s, int x, int y, std::uint8_t through) {
  // Moves only sideways and up or down. An outline joined just at its corners stops such a flood,
  // while one that also moved diagonally would slip through it. The start pixel's own colour is
  // not tested, so the caller must check it.
  std::vector<char> seen(s.pixels.size(), 0);
  std::deque<Pixel> todo{{x, y}};
  seen[static_cast<std::size_t>(y) * s.width + x] = 1;
  while (!todo.empty()) {
    const Pixel p = todo.front();
    todo.pop_front();
    // Returning at the edge also protects the code below: a pixel that gets past this line has all
    // four neighbours on the surface, so they need no bounds check.
    if (p.x == 0 || p.y == 0 || p.x == s.width - 1 || p.y == s.height - 1) return true;
    const Pixel next[] = {{p.x + 1, p.y}, {p.x - 1, p.y}, {p.x, p.y + 1}, {p.x, p.y - 1}};
    for (const Pixel& n : next) {
      char& mark = seen[static_cast<std::size_t>(n.y) * s.width + n.x];
      if (!mark && s.at(static_cast<int>(n.x), static_cast<int>(n.y)) == through) {
        mark = 1;
        todo.push_back(n);
      }
    }
  }
  return false;
}

// True if the pixel at offset (dx, dy) from the centre is the nearest to the
// ellipse with radii a, b along its column or along its row.
bool nearest_to_ellipse(long dx, long dy, long a, long b) {
  // The shape is symmetric about both axes, so absolute offsets reduce the test to one quarter.
  const double x = std::fabs(static_cast<double>(dx)), y = std::fabs(static_cast<double>(dy));
  const double A = static_cast<double>(a), B = static_cast<double>(b);
  // A flat ellipse is the segment between its ends.
  if (a == 0) return dx == 0 && y <= B;
  // Together with the test above, this handles radii of 0 before the formulas below divide by A
  // and B.
  if (b == 0) return dy == 0 && x <= A;
  // One of the two tests is enough, because each fails where the curve runs nearly along its
  // direction. For radius 3, the pixel at (3, 1) is a whole pixel off by column, where the curve
  // is at height 0. By row the curve is at 2.83, only 0.17 away. The comparison x <= A also keeps
  // the square root's argument from going negative.
  const bool by_column = x <= A && std::fabs(y - B * std::sqrt(1.0 - (x * x) / (A * A))) <= kHalf;
  const bool by_row = y <= B && std::fabs(x - A * std::sqrt(1.0 - (y * y) / (B * B))) <= kHalf;
  return by_column || by_row;
}

TEST(RasterCircle, EveryRadiusIsSymmetricClosedAndNearestTheTrueCurve) {
  // An odd size gives an exact middle column and row, which the mirror test needs. With radii up
  // to 200 around 202, two pixels stay free on each side, so a flood that escapes through a gap
  // can reach the edge.
  constexpr int kCentre = 202, kSize = 2 * kCentre + 1;
  for (std::uint16_t aspect : {std::uint16_t{10000}, std::uint16_t{7291}}) {
    FakeDevice f(kSize, kSize, aspect);
    f.device.SetColor(kInk);
    for (std::uint16_t r = 0; r <= 200; ++r) {
      SCOPED_TRACE("radius " + std::to_string(r) + ", aspect " + std::to_string(aspect));
      f.device.ClearDevice();
      f.device.Circle(kCentre, kCentre, r);
      const Surface& s = f.surface();
      const long a = r, b = vertical_radius(r, aspect);

      bool mirrored = true;
      // Column x pairs with kSize - 1 - x, so 0 pairs with 404 and the centre 202 with itself.
      // Rows pair the same way. Both loops stop at the first difference.
      for (int y = 0; y < kSize && mirrored; ++y)
        for (int x = 0; x < kSize && mirrored; ++x)
          mirrored = s.at(x, y) == s.at(kSize - 1 - x, y) && s.at(x, y) == s.at(x, kSize - 1 - y);
      EXPECT_TRUE(mirrored) << "differs from its mirror image";

      int off_curve = 0;
      for (const Pixel& p : pixels_not(s, 0)) {
        if (nearest_to_ellipse(p.x - kCentre, p.y - kCentre, a, b)) continue;
        // Reports the first three stray pixels in detail. The rest are just counted, and the total
        // is checked after the loop.
        if (++off_curve <= 3) ADD_FAILURE() << "pixel at offset " << p.x - kCentre << "," << p.y - kCentre
                                            << " is not nearest to the curve";
      }
      EXPECT_EQ(off_curve, 0);

      EXPECT_EQ(groups_of_color(s, kInk), 1) << "the outline falls apart";
      // When the centre itself is drawn, as for radius 0 or a flat ellipse, there is no inside to
      // flood, so the gap test is skipped.
      if (s.at(kCentre, kCentre) == 0) {
        EXPECT_FALSE(flood_reaches_edge(s, kCentre, kCentre, 0)) << "the outline has a gap";
      }
      // Stops at the first radius that fails, so one mistake does not repeat its messages for
      // hundreds of radii.
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// ---------------------------------------------------------------------------
// Pie slices.

// A device just large enough for a slice of radius r around its centre.
struct SliceBench {
  // The slice spans columns 2 to 2 * rx + 2 of a surface 2 * rx + 5 wide, which leaves two empty
  // columns on each side, and likewise for rows. A pixel drawn slightly outside the disc therefore
  // still lands on the surface, where the tests can see it.
  SliceBench(long r, std::uint16_t aspect)
      : rx(r), ry(vertical_radius(r, aspect)), f(static_cast<int>(2 * rx + 5), static_cast<int>(2 * ry + 5), aspect),
        cx(rx + 2), cy(ry + 2) {
    f.device.SetColor(kInk);
    f.device.SetFillPattern(kSolid, kFill);
  }
  // Clears first, so each call shows one slice alone. The result refers to the device's own
  // surface and changes with the next call, so a caller that needs it longer must copy it.
  const Surface& draw(unsigned start, unsigned end) {
    f.device.ClearDevice();
    f.device.PieSlice(static_cast<std::int16_t>(cx), static_cast<std::int16_t>(cy), static_cast<std::uint16_t>(start),
                      static_cast<std::uint16_t>(end), static_cast<std::uint16_t>(rx));
    return f.surface();
  }
  // Members are initialised in the order of declaration. rx and ry must stay ahead of f, whose
  // size is computed from them.
  long rx, ry;
  FakeDevice f;
  long cx, cy;
};

// Every fill pixel has only fill or outline pixels as its four neighbours, so
// nothing of the background shows between the fill and its outline.
int fill_pixels_next_to_background(const Surface& s) {
  int bad = 0;
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      if (s.at(x, y) != kFill) continue;
      const Pixel next[] = {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}};
      for (const Pixel& n : next) {
        // A neighbour off the surface counts as background, so a fill pixel on the very edge
        // without an outline beside it is reported too.
        const std::uint8_t v = s.contains(n.x, n.y) ? s.at(static_cast<int>(n.x), static_cast<int>(n.y)) : 0;
        if (v != kFill && v != kInk) {
          ++bad;
          // Leaves after the first bad neighbour, so the result counts pixels and not pairs of
          // pixels.
          break;
        }
      }
    }
  return bad;
}

TEST(RasterPieSlice, SmallSliceAsPicture) {
  // Angles start at the right and turn anticlockwise, so 0 to 90 fills the upper right quarter.
  // Both straight sides meet in the centre (6, 4) and belong to the outline.
  FakeDevice f(13, 9);
  f.device.SetFillPattern(kSolid, kFill);
  f.device.PieSlice(6, 4, 0, 90, 4);
  EXPECT_EQ(testing::to_ascii(f.surface()), testing::ascii({
                                                 "......##.....",
                                                 "......#4#....",
                                                 "......#44#...",
                                                 "......#444#..",
                                                 "......#####..",
                                                 ".............",
                                                 ".............",
                                                 ".............",
                                                 ".............",
                                             }));
}

std::vector<unsigned> steps_around(unsigned first, unsigned step) {
  // Returns the borders between slices, ending one full turn after the first. The last slice is
  // shorter when step does not divide 360: starting at 3 in steps of 7, the borders end 353, 360,
  // 363, so the last slice is 3 degrees wide. step must be above 0, or the loop would not end.
  std::vector<unsigned> angles;
  for (unsigned a = first; a < first + 360; a += step) angles.push_back(a);
  angles.push_back(first + 360);
  return angles;
}

TEST(RasterPieSlice, SlicesThatTileTheCircleFillTheDiscExactly) {
  // Each pair of neighbouring angles is one slice, and each list spans exactly 360 degrees. Some
  // lists end past 360, as with 210 to 390, to cover slices that cross the 0 degree direction.
  // One-degree slices such as 90 to 91 cover the narrow end.
  const std::vector<std::vector<unsigned>> tilings = {
      {0, 360},
      steps_around(0, 45),
      steps_around(0, 24),
      steps_around(0, 16),
      steps_around(3, 7),
      {0, 10, 35, 90, 91, 180, 200, 359, 360},
      {30, 210, 390},
      {100, 350, 460},
      {16, 104, 196, 376},
  };
  std::vector<long> radii;
  for (long r = 0; r <= 40; ++r) radii.push_back(r);
  for (long r : {45L, 57L, 64L, 99L, 100L, 128L, 189L, 231L, 261L, 300L}) radii.push_back(r);

  for (std::uint16_t aspect : {std::uint16_t{10000}, std::uint16_t{7291}})
    for (long r : radii) {
      SliceBench bench(r, aspect);
      // A copy on purpose: bench.draw reuses its surface, so a reference would show the latest
      // slice instead of the full disc.
      const Surface disc = bench.draw(0, 360);
      for (const std::vector<unsigned>& angles : tilings) {
        std::string name = "radius " + std::to_string(r) + ", aspect " + std::to_string(aspect) + ", angles";
        // Appended piece by piece: `" " + std::to_string(a)` trips a false
        // -Wrestrict in GCC 12's inlined string concatenation.
        for (unsigned a : angles) {
          name += ' ';
          name += std::to_string(a);
        }
        SCOPED_TRACE(name);
        // Holds marks of 0 or 1 and not colours. It has the bench's size, so the same index means
        // the same pixel in the slice, the disc and this surface.
        Surface covered(disc.width, disc.height);
        for (std::size_t i = 0; i + 1 < angles.size(); ++i) {
          SCOPED_TRACE("slice " + std::to_string(angles[i]) + " to " + std::to_string(angles[i + 1]));
          const Surface& s = bench.draw(angles[i], angles[i + 1]);
          int outside = 0;
          for (std::size_t k = 0; k < s.pixels.size(); ++k) {
            if (s.pixels[k] == 0) continue;
            // The comparison adds 1 for each slice pixel that is blank on the disc. Any colour
            // counts as drawn, because a border pixel can be outline in a slice and fill in the
            // full disc.
            outside += disc.pixels[k] == 0;
            covered.pixels[k] = 1;
          }
          EXPECT_EQ(outside, 0) << "pixels outside the disc";
          EXPECT_EQ(fill_pixels_next_to_background(s), 0) << "holes between fill and outline";
        }
        int holes = 0;
        // Together with the outside count, this shows that the slices joined give the disc
        // exactly. Overlap between neighbouring slices is allowed, since both draw their shared
        // side.
        for (std::size_t k = 0; k < disc.pixels.size(); ++k) holes += disc.pixels[k] != 0 && covered.pixels[k] == 0;
        EXPECT_EQ(holes, 0) << "pixels of the disc that no slice covers";
        if (::testing::Test::HasFailure()) return;
      }
    }
}

TEST(RasterPieSlice, ThinWedgesHaveNothingBehindTheirApex) {
  // The fan's wedges are 8 degrees wide around 20, 30, ..., 160; the others
  // straddle the axes and the wrap at 0 degrees.
  const std::vector<int> centres = {20, 50, 90, 130, 160, 0, 180, 270, 315};
  std::vector<long> radii;
  for (long r = 3; r <= 64; ++r) radii.push_back(r);
  for (long r = 67; r <= 300; r += 3) radii.push_back(r);
  for (long r : {189L, 231L, 261L, 319L}) radii.push_back(r);

  for (std::uint16_t aspect : {std::uint16_t{10000}, std::uint16_t{7291}})
    for (long r : radii) {
      SliceBench bench(r, aspect);
      for (int c : centres) {
        SCOPED_TRACE("radius " + std::to_string(r) + ", aspect " + std::to_string(aspect) + ", wedge around " +
                     std::to_string(c));
        // Adding 356 and taking the remainder subtracts 4 degrees without going below zero. A
        // wedge around 20 runs from 16 to 24, and one around 0 runs from 356 to 364, past the full
        // turn.
        const unsigned start = static_cast<unsigned>((c + 356) % 360), end = start + 8;
        const Surface& s = bench.draw(start, end);
        // The unit vector along the middle of the wedge. The sum below is the pixel's distance
        // from the apex in that direction, and it is negative for pixels behind the apex.
        const double ux = std::cos(c * std::numbers::pi / 180), uy = std::sin(c * std::numbers::pi / 180);
        int behind = 0;
        for (int y = 0; y < s.height; ++y)
          for (int x = 0; x < s.width; ++x) {
            if (s.at(x, y) == 0) continue;
            // Upwards is positive, as the angles count.
            const double along = static_cast<double>(x - bench.cx) * ux - static_cast<double>(y - bench.cy) * uy;
            // The small tolerance lets through pixels level with the apex, for which rounding can
            // turn an exact 0 into a tiny negative number.
            if (along < -1e-9 && ++behind <= 3)
              ADD_FAILURE() << "pixel at offset " << x - bench.cx << "," << y - bench.cy << " lies behind the apex";
          }
        EXPECT_EQ(behind, 0);
        EXPECT_EQ(fill_pixels_next_to_background(s), 0) << "holes between fill and outline";
        if (::testing::Test::HasFailure()) return;
      }
    }
}

TEST(RasterPieSlice, FillPatternIsAnchoredToTheScreen) {
  // A pattern that is different in every row and column, so a shift shows.
  constexpr FillPattern kPattern = {0x80, 0x41, 0x22, 0x14, 0x0C, 0x12, 0x21, 0xC0};
  FakeDevice f(61, 47);
  // With background 1, the unset pattern bits inside the slice become 1 and can be told from the
  // untouched surface, which is 0 and is skipped below.
  f.device.SetBkColor(1);
  f.device.SetColor(kInk);
  f.device.SetFillPattern(kPattern, kFill);
  f.device.PieSlice(29, 23, 10, 300, 21);
  const Surface& s = f.surface();
  int fill = 0;
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      const std::uint8_t v = s.at(x, y);
      if (v == kInk || v == 0) continue;
      ++fill;
      // The highest bit is the leftmost column, and the pattern repeats every 8 pixels from the
      // screen's corner, regardless of where the slice lies. At y = 8 the row is 0x80: x = 24
      // reads the set top bit and expects fill, while x = 25 reads a clear bit and expects
      // background.
      const bool set = (kPattern[static_cast<std::size_t>(y % 8)] >> (7 - x % 8)) & 1;
      EXPECT_EQ(v, set ? kFill : 1) << "at " << x << "," << y;
    }
  // Without this, a slice that drew no interior would pass, because the loop above would have
  // nothing to compare.
  EXPECT_GT(fill, 500);
}

// ---------------------------------------------------------------------------
// Clipping: drawing on a larger surface and cropping equals drawing clipped.

enum class Kind {
  SetColor, SetBkColor, SetFillPattern, MoveTo, LineTo, Rectangle, Circle, PieSlice,
  // GetMax must stay last: CallMaker picks its random kind from 0 up to GetMax, so a kind added
  // after it would not be tried.
  SetTextJustify, SetTextStyle, OutTextXY, ClearDevice, GraphResult, GetMax,
};

// One recorded call. The meaning of u1 to u3 depends on the kind: a radius is u1 for a circle but
// u3 for a pie slice, where u1 and u2 are the angles. The designated initialisers used below must
// follow the order of these fields.
struct Op {
  Kind kind;
  std::int16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  std::uint16_t u1 = 0, u2 = 0, u3 = 0;
  FillPattern pattern{};
  std::string text = {};

  // Names the call in failure messages. The bytes of a fill pattern are left out, so a failure
  // that depends on them has to be replayed from its seed.
  std::string describe() const {
    auto n = [](long v) { return std::to_string(v); };
    auto bytes = [&] {
      std::string out = "\"";
      for (unsigned char ch : text) out += ch >= 32 && ch < 127 && ch != '"' ? std::string(1, static_cast<char>(ch)) : "\\x" + n(ch);
      return out + "\"";
    };
    switch (kind) {
      case Kind::SetColor: return "SetColor(" + n(u1) + ")";
      case Kind::SetBkColor: return "SetBkColor(" + n(u1) + ")";
      case Kind::SetFillPattern: return "SetFillPattern(..., " + n(u1) + ")";
      case Kind::MoveTo: return "MoveTo(" + n(x1) + ", " + n(y1) + ")";
      case Kind::LineTo: return "LineTo(" + n(x1) + ", " + n(y1) + ")";
      case Kind::Rectangle: return "Rectangle(" + n(x1) + ", " + n(y1) + ", " + n(x2) + ", " + n(y2) + ")";
      case Kind::Circle: return "Circle(" + n(x1) + ", " + n(y1) + ", " + n(u1) + ")";
      case Kind::PieSlice: return "PieSlice(" + n(x1) + ", " + n(y1) + ", " + n(u1) + ", " + n(u2) + ", " + n(u3) + ")";
      case Kind::SetTextJustify: return "SetTextJustify(" + n(u1) + ", " + n(u2) + ")";
      case Kind::SetTextStyle: return "SetTextStyle(" + n(u1) + ", " + n(u2) + ", " + n(u3) + ")";
      case Kind::OutTextXY: return "OutTextXY(" + n(x1) + ", " + n(y1) + ", " + bytes() + ")";
      case Kind::ClearDevice: return "ClearDevice()";
      case Kind::GraphResult: return "GraphResult()";
      case Kind::GetMax: return "GetMaxX(), GetMaxY()";
    }
    return "?";
  }

  // Carries the call out with every coordinate moved by `shift`.
  void apply(Graphics& g, int shift) const {
    // Serves x and y alike, as both move by the same amount. The sum is cut back to 16 bits, so
    // callers must keep coordinates at least shift below 32767 or they would wrap to the other
    // side. Radii, angles, colours and sizes are not moved.
    const auto X = [&](std::int16_t v) { return static_cast<std::int16_t>(v + shift); };
    switch (kind) {
      case Kind::SetColor: return g.SetColor(u1);
      case Kind::SetBkColor: return g.SetBkColor(u1);
      case Kind::SetFillPattern: return g.SetFillPattern(pattern, u1);
      case Kind::MoveTo: return g.MoveTo(X(x1), X(y1));
      case Kind::LineTo: return g.LineTo(X(x1), X(y1));
      case Kind::Rectangle: return g.Rectangle(X(x1), X(y1), X(x2), X(y2));
      case Kind::Circle: return g.Circle(X(x1), X(y1), u1);
      case Kind::PieSlice: return g.PieSlice(X(x1), X(y1), u1, u2, u3);
      case Kind::SetTextJustify: return g.SetTextJustify(u1, u2);
      case Kind::SetTextStyle: return g.SetTextStyle(u1, u2, u3);
      case Kind::OutTextXY: return g.OutTextXY(X(x1), X(y1), text);
      case Kind::ClearDevice: return g.ClearDevice();
      // The results of the queries are dropped. They are in the mix so that a query which
      // disturbed later drawing would show in the comparisons.
      case Kind::GraphResult: g.GraphResult(); return;
      case Kind::GetMax: g.GetMaxX(), g.GetMaxY(); return;
    }
  }
};

constexpr int kSmallW = 37, kSmallH = 23;
constexpr std::uint16_t kSmallAspect = 7291;

// The small surface and one larger on every side by `margin`, which is a
// multiple of 8 so that fill patterns, anchored to the screen, line up.
struct CropPair {
  // With a margin of 64 the large surface is 165 x 151 and the small one shows its middle 37 x 23.
  // The large device's position is set at once, since the first call may be a LineTo that starts
  // from it.
  explicit CropPair(int margin)
      : margin(margin), small(kSmallW, kSmallH, kSmallAspect),
        large(kSmallW + 2 * margin, kSmallH + 2 * margin, kSmallAspect) {
    home();
  }
  void apply(const Op& op) {
    op.apply(small.device, 0);
    op.apply(large.device, margin);
    // Clearing moves the current position back to the surface's own corner. On the large surface
    // that corner is margin pixels up and left of the small one's, so without this a following
    // LineTo would start from a different place on each.
    if (op.kind == Kind::ClearDevice) home();
  }
  // The small surface's origin, where its current position starts, is
  // (margin, margin) on the large one.
  void home() { large.device.MoveTo(static_cast<std::int16_t>(margin), static_cast<std::int16_t>(margin)); }
  Surface large_cropped() const { return crop(large.surface(), margin, margin, kSmallW, kSmallH); }
  int margin;
  FakeDevice small, large;
};

Op text_op(std::int16_t x, std::int16_t y, const char* text) { return Op{.kind = Kind::OutTextXY, .x1 = x, .y1 = y, .text = text}; }
Op style(std::uint16_t size) { return Op{.kind = Kind::SetTextStyle, .u1 = DefaultFont, .u2 = HorizDir, .u3 = size}; }
Op justify(std::uint16_t h, std::uint16_t v) { return Op{.kind = Kind::SetTextJustify, .u1 = h, .u2 = v}; }

TEST(RasterClip, FiguresNearAndBeyondEveryEdgeMatchACropOfALargerSurface) {
  constexpr FillPattern kPattern = {0x80, 0x41, 0x22, 0x14, 0x0C, 0x12, 0x21, 0xC0};
  const Op setup[] = {{.kind = Kind::SetColor, .u1 = kInk},
                      {.kind = Kind::SetBkColor, .u1 = 1},
                      {.kind = Kind::SetFillPattern, .u1 = kFill, .pattern = kPattern}};
  auto line = [](std::int16_t a, std::int16_t b, std::int16_t c, std::int16_t d) {
    return std::vector<Op>{{.kind = Kind::MoveTo, .x1 = a, .y1 = b}, {.kind = Kind::LineTo, .x1 = c, .y1 = d}};
  };
  auto rectangle = [](std::int16_t a, std::int16_t b, std::int16_t c, std::int16_t d) {
    return std::vector<Op>{{.kind = Kind::Rectangle, .x1 = a, .y1 = b, .x2 = c, .y2 = d}};
  };
  auto circle = [](std::int16_t x, std::int16_t y, std::uint16_t r) { return std::vector<Op>{{.kind = Kind::Circle, .x1 = x, .y1 = y, .u1 = r}}; };
  auto slice = [](std::int16_t x, std::int16_t y, std::uint16_t s, std::uint16_t e, std::uint16_t r) {
    return std::vector<Op>{{.kind = Kind::PieSlice, .x1 = x, .y1 = y, .u1 = s, .u2 = e, .u3 = r}};
  };
  // Each entry is a short sequence run on a new pair, so text settings do not carry over to the
  // next. The edge cases go by arithmetic: a circle at x = 10 with radius 10 has its left edge in
  // column 0, and at x = 9 in column -1. At y = 8 with vertical radius 8 the top is row 0, and at
  // y = 7 it is row -1.
  const std::vector<std::vector<Op>> cases = {
      line(-10, 5, 50, 17), line(18, -40, 20, 60), line(40, -3, -5, 26), line(-32000, -31000, 32000, 31000),
      line(-3, -2, 39, 24), line(36, 0, 36, 22), line(0, 22, 36, 22), line(-1, -1, -1, 30),
      rectangle(-5, -4, 40, 26), rectangle(2, 3, 60, 20),
      circle(-5, 11, 8), circle(41, 11, 8), circle(18, -6, 10), circle(18, 28, 10), circle(0, 0, 20),
      circle(36, 22, 30), circle(18, 11, 19), circle(-100, 11, 110), circle(18, 11, 200),
      // Touching each edge, and one pixel past it on one side only (the
      // vertical radius of 11 is 8 here).
      circle(10, 11, 10), circle(9, 11, 10), circle(26, 11, 10), circle(26, 11, 11), circle(18, 8, 11),
      circle(18, 7, 11), circle(18, 14, 11), circle(18, 15, 11),
      slice(-3, 11, 300, 60, 15), slice(40, 11, 120, 240, 15), slice(18, -4, 200, 340, 20),
      slice(18, 26, 20, 160, 20), slice(0, 0, 0, 360, 25), slice(36, 22, 90, 180, 30),
      slice(18, 11, 45, 53, 300), slice(18, 11, 350, 10, 40), slice(-200, 11, 350, 10, 230),
      {text_op(-20, 3, "ZIRLEP3")}, {style(2), text_op(30, 15, "Test")},
      {style(3), justify(CenterText, CenterText), text_op(0, 0, "Qx")},
      {justify(RightText, BottomText), text_op(37, 23, "EGA/VGA")}, {text_op(10, -5, "gjpqy")},
      {style(2), justify(CenterText, TopText), text_op(18, 20, "Wide text here")}, {text_op(-100, 5, "far")},
      {text_op(100, 5, "far")}, {style(40), text_op(-150, -100, "M")},
  };
  for (const std::vector<Op>& c : cases) {
    std::string name;
    for (const Op& op : c) name += op.describe() + " ";
    SCOPED_TRACE(name);
    CropPair pair(64);
    for (const Op& op : setup) pair.apply(op);
    for (const Op& op : c) pair.apply(op);
    EXPECT_EQ(testing::to_ascii(pair.small.surface()), testing::to_ascii(pair.large_cropped()));
  }
}

// Seeds for the random tests: a fixed run of them, or the one in
// ZIRLEP3_TEST_SEED to replay a failure alone.
std::vector<std::uint64_t> seeds(std::uint64_t first, int count) {
  // A replayed seed replaces the whole run, so first and count are ignored then. Otherwise the
  // seeds are consecutive: 1000 and 300 give 1000 to 1299.
  if (std::uint64_t seed = 0; testing::replayed_seed(&seed)) return {seed};
  std::vector<std::uint64_t> out;
  for (int i = 0; i < count; ++i) out.push_back(first + static_cast<std::uint64_t>(i));
  return out;
}

// Random calls of every drawing operation. Coordinates lie within
// [lowest, highest]; every kind of argument includes its extremes.
class CallMaker {
 public:
  CallMaker(std::uint64_t seed, int lowest, int highest) : rng_(seed), lowest_(lowest), highest_(highest) {}

  // A seed stands for a fixed chain of draws from the generator, so adding, removing or reordering
  // any draw here changes what an old seed replays. The standard distributions may also give other
  // values in another standard library.
  Op next() {
    Op op{.kind = static_cast<Kind>(pick(0, static_cast<int>(Kind::GetMax)))};
    // Drawn for each kind, needed or not. This is what lets the ClearDevice case below turn into a
    // LineTo with its target already in place.
    op.x1 = coord(kSmallW), op.y1 = coord(kSmallH), op.x2 = coord(kSmallW), op.y2 = coord(kSmallH);
    switch (op.kind) {
      case Kind::SetColor: op.u1 = chance(80) ? u16(0, 15) : u16(0, 65535); break;
      case Kind::SetBkColor: op.u1 = u16(0, 20); break;
      case Kind::SetFillPattern:
        for (auto& row : op.pattern) row = static_cast<std::uint8_t>(pick(0, 255));
        op.u1 = u16(0, 20);
        break;
      case Kind::Circle: op.u1 = radius(); break;
      case Kind::PieSlice: op.u1 = angle(), op.u2 = angle(), op.u3 = radius(); break;
      case Kind::SetTextJustify: op.u1 = u16(0, 3), op.u2 = u16(0, 3); break;
      case Kind::SetTextStyle:
        op.u1 = chance(90) ? DefaultFont : u16(0, 4);
        op.u2 = chance(90) ? HorizDir : u16(0, 2);
        // One call in ten gets a listed size. Of the other 90 percent, three in ten take any
        // 16-bit value, about 27 percent overall, and the remaining 63 percent stay at 1 to 5,
        // where the text can be seen.
        op.u3 = chance(10) ? one_of({0, 65535, 8192, 4096}) : chance(30) ? u16(0, 65535) : u16(1, 5);
        break;
      case Kind::OutTextXY: {
        const int length = pick(0, 12);
        // Length 0 gives an empty string. A fifth of the characters may be any byte, including 0
        // and values above 127.
        for (int i = 0; i < length; ++i)
          op.text += static_cast<char>(chance(80) ? pick(32, 126) : pick(0, 255));
        break;
      }
      // There are 14 kinds and one clear in five is kept, so a clear comes about once in 70 calls.
      case Kind::ClearDevice:
        // Rare, so that figures pile up between clears.
        if (!chance(20)) op.kind = Kind::LineTo;
        break;
      default: break;
    }
    return op;
  }

 private:
  // Both ends are included, which is why one_of subtracts 1 from the list's size. Its list must
  // not be empty.
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool chance(int percent) { return pick(1, 100) <= percent; }
  std::uint16_t u16(int lo, int hi) { return static_cast<std::uint16_t>(pick(lo, hi)); }
  std::uint16_t one_of(std::initializer_list<int> values) {
    return static_cast<std::uint16_t>(*(values.begin() + pick(0, static_cast<int>(values.size()) - 1)));
  }
  std::int16_t coord(int size) {
    int v;
    // One value in ten is at or next to an end of the range, about 27 percent lie anywhere, and
    // the rest fall near the surface. For a size of 37 that means -74 to 111, where figures cross
    // the edges or just miss them.
    if (chance(10))
      v = chance(50) ? lowest_ + pick(0, 1) : highest_ - pick(0, 1);
    else if (chance(30))
      v = pick(lowest_, highest_);
    else
      v = pick(-2 * size, 3 * size);
    // The window near the surface ignores the range, so the clamp keeps the promise that results
    // lie within lowest_ and highest_ even if a caller passes a narrow range.
    return static_cast<std::int16_t>(std::clamp(v, lowest_, highest_));
  }
  std::uint16_t radius() {
    // Besides 0 and 1, the list holds the largest 16-bit value and the two beside the sign bit,
    // which would go wrong if a radius were taken as signed.
    if (chance(10)) return one_of({0, 1, 65535, 32768, 32767});
    return chance(30) ? u16(0, 65535) : u16(0, 80);
  }
  std::uint16_t angle() {
    // Includes full turns, the degree before one, and the largest value, so that empty, complete
    // and repeatedly wrapped slices occur.
    if (chance(10)) return one_of({0, 360, 65535, 359, 720});
    return chance(40) ? u16(0, 65535) : u16(0, 720);
  }

  std::mt19937_64 rng_;
  int lowest_, highest_;
};

// Compares colours, fill and text settings but not the current position. The stress test compares
// cp_x and cp_y itself.
bool same_state(const DrawState& a, const DrawState& b) {
  return a.color == b.color && a.bk_color == b.bk_color && a.fill_pattern == b.fill_pattern &&
         a.fill_color == b.fill_color && a.text_horiz == b.text_horiz && a.text_vert == b.text_vert &&
         a.font == b.font && a.direction == b.direction && a.char_size == b.char_size;
}

TEST(RasterClip, RandomCallsMatchACropOfALargerSurface) {
  constexpr int kMargin = 64;
  for (std::uint64_t seed : seeds(1000, 300)) {
    SCOPED_TRACE(testing::replay_note(seed));
    // Op::apply adds the margin on the large surface, so the top of the range is lowered by it:
    // 32767 - 64 + 64 is just the largest 16-bit value. Without this the large drawing would wrap
    // and differ for no fault of clipping.
    CallMaker maker(seed, -32768 + kMargin, 32767 - kMargin);
    CropPair pair(kMargin);
    for (int i = 0; i < 60; ++i) {
      const Op op = maker.next();
      pair.apply(op);
      // Compared after each call and not once at the end, so the message names the first call that
      // made a difference.
      if (testing::to_ascii(pair.small.surface()) != testing::to_ascii(pair.large_cropped())) {
        ADD_FAILURE() << "call " << i << ", " << op.describe() << ", differs from the larger surface:\n"
                      << testing::to_ascii(pair.small.surface()) << "larger, cropped:\n"
                      << testing::to_ascii(pair.large_cropped());
        return;
      }
    }
  }
}

// The small surface's buffer is followed by a guard band that no drawing
// operation may touch, and the picture must equal the top-left corner of a
// surface that is wider and taller, drawn with the very same arguments, so a
// write that wraps from one row into the next shows too.
TEST(RasterStress, RandomCallsAcrossTheFullRangeStayOnTheSurface) {
  constexpr std::size_t kGuard = 4096;
  constexpr std::uint8_t kGuardValue = 0xA5;  // not a palette index
  for (std::uint64_t seed : seeds(1, 500)) {
    SCOPED_TRACE(testing::replay_note(seed));
    CallMaker maker(seed, -32768, 32767);
    // The larger surface, 98 x 84, grows only to the right and downwards. Both share the same
    // origin, so calls need no shift and coordinates may use the full 16-bit range.
    FakeDevice small(kSmallW, kSmallH, kSmallAspect), large(kSmallW + 61, kSmallH + 61, kSmallAspect);
    Surface::Pixels& buffer = small.device.surface().pixels;
    // The picture's own size, 37 * 23 = 851 pixels, is taken before the buffer grows. From here on
    // it marks where the guard begins.
    const std::size_t picture = buffer.size();
    auto arm = [&] { std::fill(buffer.begin() + static_cast<long>(picture), buffer.end(), kGuardValue); };
    // Lengthens the pixel buffer to 851 + 4096 entries but leaves the surface's width and height
    // as they were, so drawing still sees a 37 x 23 surface. The old pixels are copied over first,
    // and arm then fills the added part.
    Surface::Pixels grown(picture + kGuard);
    std::copy(buffer.begin(), buffer.end(), grown.begin());
    buffer = std::move(grown);
    arm();
    for (int i = 0; i < 80; ++i) {
      const Op op = maker.next();
      op.apply(small.device, 0);
      op.apply(large.device, 0);
      // Clearing fills the whole buffer by design; only drawing is watched.
      if (op.kind == Kind::ClearDevice) arm();
      const bool guard_ok = std::all_of(buffer.begin() + static_cast<long>(picture), buffer.end(),
                                        [&](std::uint8_t v) { return v == kGuardValue; });
      // Takes the first 851 entries without the guard. Comparing the whole buffer would always
      // fail because the lengths differ.
      Surface small_picture(kSmallW, kSmallH);
      std::copy(buffer.begin(), buffer.begin() + static_cast<long>(picture), small_picture.pixels.begin());
      const Surface large_corner = crop(large.surface(), 0, 0, kSmallW, kSmallH);
      const bool same = small_picture.pixels == large_corner.pixels;
      // Both devices receive identical arguments, so even the current position must agree exactly.
      // A difference here can show before any pixel differs, for instance after a MoveTo.
      const bool state_ok = same_state(small.device.state(), large.device.state()) &&
                            small.device.state().cp_x == large.device.state().cp_x &&
                            small.device.state().cp_y == large.device.state().cp_y;
      if (!guard_ok || !same || !state_ok) {
        ADD_FAILURE() << "call " << i << ", " << op.describe() << (guard_ok ? "" : ", wrote past the surface")
                      << (same ? "" : ", differs from the larger surface") << (state_ok ? "" : ", state differs")
                      << ":\n"
                      << testing::to_ascii(small_picture) << "larger, cropped:\n"
                      << testing::to_ascii(large_corner);
        return;
      }
    }
  }
}

}  // namespace
}  // namespace zirlep3

namespace zirlep3 {
namespace {

// ---------------------------------------------------------------------------
// The raster functions take any int: the extremes clip like any other value.

TEST(RasterExtremes, TheLargestIntsDrawWhatClippingLeaves) {
  constexpr int kLo = std::numeric_limits<int>::min(), kHi = std::numeric_limits<int>::max();
  // Holds a pointer to the pattern, which is fine because kSolid lives as long as the program.
  const SectorFill fill{&kSolid, kFill, 0};
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas below cannot capture anything. That is why the fill
    // is handed in as an argument, while kLo and kHi can be used directly as constants.
    void (*draw)(Surface& s, const SectorFill& fill);
    std::string expected;
  };
  // These call the raster functions directly, as the device takes 16-bit arguments. The diagonal
  // starts at kLo + 1 so that its ends are exact opposites and it passes through (0, 0). Four rows
  // from the centre, the largest circle has curved by far less than a millionth of a pixel, so its
  // right edge shows as a straight column.
  const Case cases[] = {
      {"a diagonal from corner to corner of the int range",
       [](Surface& s, const SectorFill&) { draw_line(s, kLo + 1, kLo + 1, kHi, kHi, kInk); },
       testing::ascii({"E............", ".E...........", "..E..........", "...E.........", "....E........",
                       ".....E.......", "......E......", ".......E.....", "........E...."})},
      {"a level line across the int range",
       [](Surface& s, const SectorFill&) { draw_line(s, kLo, 4, kHi, 4, kInk); },
       testing::ascii({".............", ".............", ".............", ".............", "EEEEEEEEEEEEE",
                       ".............", ".............", ".............", "............."})},
      {"a circle of the largest radius whose right edge is column 3",
       [](Surface& s, const SectorFill&) { draw_ellipse(s, 3 - kHi, 4, kHi, kHi, kInk); },
       testing::ascii({"...E.........", "...E.........", "...E.........", "...E.........", "...E.........",
                       "...E.........", "...E.........", "...E.........", "...E........."})},
      {"a quarter of the largest disc",
       [](Surface& s, const SectorFill& f) { draw_sector(s, 6, 4, kHi, kHi, 0, 90, f, kInk); },
       testing::ascii({"......E444444", "......E444444", "......E444444", "......E444444", "......EEEEEEE",
                       ".............", ".............", ".............", "............."})},
      {"negative radii draw nothing",
       [](Surface& s, const SectorFill& f) {
         // One negative radius is enough to draw nothing, even if the other is valid. kLo is the
         // hard case, because its positive counterpart does not fit in an int.
         draw_ellipse(s, 6, 4, -1, 3, kInk);
         draw_sector(s, 6, 4, 3, kLo, 0, 360, f, kInk);
       },
       testing::ascii({".............", ".............", ".............", ".............", ".............",
                       ".............", ".............", ".............", "............."})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new blank surface, so nothing drawn by an earlier one can remain in the
    // picture.
    Surface s(13, 9);
    c.draw(s, fill);
    EXPECT_EQ(testing::to_ascii(s), c.expected);
  }
}

}  // namespace
}  // namespace zirlep3
