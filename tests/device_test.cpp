// SPDX-License-Identifier: MIT
// The graphics device's operations on small odd-sized fixtures, its defaults
// and refusals, and the grid drawn through it.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "graphics/device.h"
#include "graphics/font.h"
#include "graphics/graphics.h"
#include "graphics/modes.h"
#include "pattern/test_pattern.h"
#include "run/run_sequence.h"
#include "support/fake_driver.h"

namespace zirlep3 {
namespace {

using testing::ascii;
using testing::FakeDevice;
using testing::FakeDriver;
using testing::make_adapter;
using testing::make_mode;
using testing::to_ascii;

// All 64 bits are set, so a fill with this pattern covers every pixel in the fill colour.
// defaults() expects it after a mode entry, and change_everything() puts the checker in its place
// so that a reset can be seen.
constexpr FillPattern kSolid = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr FillPattern kChecker = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};

// Compares the settings one by one, the current position included. A field of DrawState that is
// not listed here can change without the reset and refusal tests noticing, so a new field belongs
// in this chain as well.
bool same_settings(const DrawState& a, const DrawState& b) {
  return a.color == b.color && a.bk_color == b.bk_color && a.fill_pattern == b.fill_pattern &&
         a.fill_color == b.fill_color && a.text_horiz == b.text_horiz && a.text_vert == b.text_vert &&
         a.font == b.font && a.direction == b.direction && a.char_size == b.char_size && a.cp_x == b.cp_x &&
         a.cp_y == b.cp_y;
}

// What every mode entry puts in force, for a mode with `colors` colours.
DrawState defaults(std::uint16_t colors) {
  DrawState d;
  // Colours count from 0, so the highest is one below the number of colours: 15 in a 16-colour
  // mode, 3 in a four-colour one. Drawing and filling both start with it.
  d.color = d.fill_color = static_cast<std::uint16_t>(colors - 1);
  d.bk_color = 0;
  d.fill_pattern = kSolid;
  d.text_horiz = LeftText;
  d.text_vert = TopText;
  d.font = DefaultFont;
  d.direction = HorizDir;
  d.char_size = 1;
  d.cp_x = d.cp_y = 0;
  return d;
}

// Changes every setting away from its default.
void change_everything(Graphics& g) {
  g.SetColor(3);
  g.SetBkColor(2);
  // Colour 4 exists in a 16-colour mode but not in a four-colour one, where this call is refused
  // and leaves a result code behind for the caller to read.
  g.SetFillPattern(kChecker, 4);
  g.SetTextJustify(CenterText, CenterText);
  g.SetTextStyle(DefaultFont, HorizDir, 3);
  // The line leaves the current position at (7, 8), so neither coordinate equals its default of 0.
  // It also puts pixels on the surface, which a mode entry has to wipe.
  g.MoveTo(5, 6);
  g.LineTo(7, 8);
}

// ---------------------------------------------------------------------------
// Opening, defaults and refusals.

TEST(DeviceOpen, DetectPicksTheAdapterAndItsDefaultMode) {
  struct Case {
    AdapterInfo adapter;
    std::int16_t driver, mode, max_x, max_y;
  };
  // Each row gives the driver and mode that detection must hand back, then the highest
  // coordinates, which are one less than the mode's size: 640 x 480 ends at (639, 479).
  const std::vector<Case> cases = {
      {vga_adapter(), 9, 2, 639, 479},
      {ega_adapter(), 3, 1, 639, 349},
      {testing::odd_adapter(), kVgaDriver, 0, 12, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.adapter.name);
    FakeDriver driver(c.adapter);
    Device device(driver);
    // Detect asks the device to choose. The 99 is a mode that no case expects, so an InitGraph
    // that left the caller's variable alone would fail the check on graph_mode below.
    std::int16_t graph_driver = Detect, graph_mode = 99;
    device.InitGraph(graph_driver, graph_mode, kDriverPath);
    EXPECT_EQ(device.GraphResult(), grOk);
    EXPECT_EQ(graph_driver, c.driver);
    EXPECT_EQ(graph_mode, c.mode);
    EXPECT_EQ(device.GetMaxX(), c.max_x);
    EXPECT_EQ(device.GetMaxY(), c.max_y);
    EXPECT_TRUE(same_settings(device.state(), defaults(16)));
    EXPECT_EQ(device.surface().width, c.max_x + 1);
    EXPECT_EQ(device.surface().height, c.max_y + 1);
    // Compares addresses, not contents: the driver must have been given the device's own surface,
    // since pixels drawn later would not reach a copy.
    EXPECT_EQ(driver.attached, &device.surface());
    // The list must hold exactly one entry, so opening goes straight to the default mode without
    // entering another one on the way.
    EXPECT_EQ(driver.attached_modes, std::vector<std::int16_t>{c.mode});
  }
}

TEST(DeviceOpen, NoAdapterLeavesGraphicsClosedAndDrawsNothing) {
  struct Case {
    const char* name;
    AdapterInfo adapter;
    std::int16_t detect_result;
  };
  AdapterInfo without_default = testing::odd_adapter();
  // The odd-sized adapter has no mode 7, so its default now points at nothing in its own mode
  // list.
  without_default.default_mode = 7;
  // The last field is what the driver's detection reports. In the rows with grOk the driver claims
  // success, and the device itself has to find the adapter unusable and turn that into
  // grNotDetected.
  const Case cases[] = {
      {"nothing detected", vga_adapter(), grNotDetected},
      // A driver's adapter that lacks its own default mode is no usable adapter.
      {"an adapter without its default mode", without_default, grOk},
      {"an adapter without any mode", testing::make_adapter({}), grOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDriver driver(c.adapter, c.detect_result);
    Device device(driver);
    std::int16_t graph_driver = Detect, graph_mode = 0;
    device.InitGraph(graph_driver, graph_mode, "");
    // Reading the result also resets it, so the first call gives the failure and the second gives
    // grOk. Swapping or dropping one of these reads changes what the later checks see.
    EXPECT_EQ(device.GraphResult(), grNotDetected);
    EXPECT_EQ(device.GraphResult(), grOk);
    EXPECT_EQ(graph_driver, grNotDetected);
    EXPECT_FALSE(device.is_open());
    // Drawing on a device that is not open must neither crash nor draw.
    device.SetGraphMode(0);
    // This refusal has a code of its own, unlike the failed opening, and reading it here shows
    // that SetGraphMode looks for an open device before it looks up the mode.
    EXPECT_EQ(device.GraphResult(), grNoInitGraph);
    device.Rectangle(0, 0, 10, 10);
    device.Circle(5, 5, 3);
    device.PieSlice(5, 5, 0, 90, 3);
    device.OutTextXY(0, 0, "x");
    device.ClearDevice();
    device.CloseGraph();
    EXPECT_EQ(driver.attached, nullptr);
    EXPECT_TRUE(driver.attached_modes.empty());
    // CloseGraph was called above, yet nothing may be released, because the driver was never
    // attached in the first place.
    EXPECT_EQ(driver.releases, 0);
  }
}

// A driver that cannot show a mode is heard of as the result code it gives:
// at the opening InitGraph fails with it, at a later mode the device closes,
// and either way nothing is drawn or released after it.
TEST(DeviceOpen, AModeTheDriverRefusesClosesTheDevice) {
  struct Case {
    const char* name;
    // Counts attach attempts from 1. InitGraph makes the first and SetGraphMode the second, so 1
    // makes the opening fail and 2 lets it succeed and breaks the mode change after it.
    int refused_attach;
    std::int16_t graph_driver;  // what InitGraph hands back
  } cases[] = {{"the opening mode", 1, grError}, {"a later mode", 2, kVgaDriver}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDriver driver(testing::odd_adapter());
    driver.refused_attach = c.refused_attach;
    Device device(driver);
    std::int16_t graph_driver = Detect, graph_mode = 0;
    device.InitGraph(graph_driver, graph_mode, "");
    EXPECT_EQ(graph_driver, c.graph_driver);
    if (c.refused_attach == 1) {
      EXPECT_EQ(device.GraphResult(), grError);
    } else {
      // The opening worked in this case. Its result is checked before the mode change so that the
      // grError below can only come from SetGraphMode.
      EXPECT_EQ(device.GraphResult(), grOk);
      device.SetGraphMode(1);
      EXPECT_EQ(device.GraphResult(), grError);
    }
    EXPECT_EQ(device.GraphResult(), grOk);
    EXPECT_FALSE(device.is_open());
    // Colour 15 is the one to_ascii shows as '#', so any pixel that the calls below managed to
    // draw would be found by the search at the end.
    device.SetColor(15);
    device.Rectangle(0, 0, 5, 5);
    device.ClearDevice();
    device.CloseGraph();
    // The fake records the refused attempt too, so the count equals the number of the refused
    // attach. A larger count would mean that the device tried a further mode after the refusal.
    EXPECT_EQ(driver.attached_modes.size(), static_cast<std::size_t>(c.refused_attach));
    EXPECT_EQ(driver.shows, 0);
    // In the second case a mode had been attached before the refusal, and still neither the
    // refusal nor the CloseGraph above may release the driver.
    EXPECT_EQ(driver.releases, 0);
    EXPECT_EQ(to_ascii(device.surface()).find('#'), std::string::npos);
  }
}

TEST(DeviceOpen, EveryModeEntrySetsTheDefaultsAgain) {
  // A four-colour mode shows that the defaults are the mode's highest colour.
  FakeDevice f(make_adapter({make_mode(0, 13, 9), make_mode(1, 37, 23, 7291), make_mode(2, 21, 11, 10000, 4)}));
  // The last step enters mode 0 while mode 0 is already in force: entering the same mode again
  // must reset the settings and blank the surface just as a change does.
  for (std::int16_t mode : {std::int16_t{1}, std::int16_t{2}, std::int16_t{0}, std::int16_t{0}}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    change_everything(f.device);
    f.device.Rectangle(0, 0, 5, 5);
    // Throws away the code left when change_everything() runs in the four-colour mode, where fill
    // colour 4 is refused. Without this read it could be taken for a failure of SetGraphMode
    // below.
    f.device.GraphResult();
    f.device.SetGraphMode(mode);
    EXPECT_EQ(f.device.GraphResult(), grOk);
    // The expected size and colour count come from the adapter's own entry for the mode. The
    // assertion after it must stop the test on null, because the pointer is dereferenced from then
    // on.
    const ModeInfo* m = f.device.adapter().find_mode(mode);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(f.device.mode().number, mode);
    EXPECT_TRUE(same_settings(f.device.state(), defaults(static_cast<std::uint16_t>(m->colors))));
    EXPECT_EQ(f.surface().width, m->width);
    EXPECT_EQ(f.surface().height, m->height);
    EXPECT_EQ(to_ascii(f.surface()), to_ascii(Surface(m->width, m->height))) << "the new mode starts blank";
    EXPECT_EQ(f.driver.attached, &f.device.surface());
    EXPECT_EQ(f.driver.attached_modes.back(), mode);
  }
}

TEST(DeviceRefusal, RefusedCallsChangeNothingAndReportOnce) {
  struct Case {
    const char* name;
    std::function<void(Graphics&)> call;
    std::int16_t expected;  // 0: any negative code
  };
  // Colour 16 is the first one past the highest, 15. Colour 65535 has all 16 bits set and would
  // read as -1 if treated as signed, which a check against the upper limit alone would let
  // through.
  const std::vector<Case> cases = {
      {"SetGraphMode to a mode the adapter lacks", [](Graphics& g) { g.SetGraphMode(7); }, grInvalidMode},
      {"SetGraphMode to a negative mode", [](Graphics& g) { g.SetGraphMode(-1); }, grInvalidMode},
      {"SetFillPattern with colour 16", [](Graphics& g) { g.SetFillPattern(kSolid, 16); }, 0},
      {"SetFillPattern with colour 65535", [](Graphics& g) { g.SetFillPattern(kChecker, 65535); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDevice f(testing::odd_adapter());
    // Mode 1 is not the adapter's default, so a refused call that fell back to the default mode 0
    // would show in the mode number and the attach count.
    f.device.SetGraphMode(1);
    change_everything(f.device);
    f.device.Circle(18, 11, 9);
    // A copy taken before the call, not a reference: a reference to the live state would compare
    // equal to itself whatever the call changed.
    const DrawState before = f.device.state();
    const std::string picture = to_ascii(f.surface());
    const std::size_t attaches = f.driver.attached_modes.size();

    c.call(f.device);
    const std::int16_t code = f.device.GraphResult();
    if (c.expected != 0) {
      EXPECT_EQ(code, c.expected);
    }
    // Holds for every row, and is the whole check on the code where the expected value is 0.
    EXPECT_LT(code, 0);
    EXPECT_EQ(f.device.GraphResult(), grOk) << "the code is reset once read";
    EXPECT_TRUE(same_settings(f.device.state(), before));
    EXPECT_EQ(f.device.mode().number, 1);
    EXPECT_EQ(to_ascii(f.surface()), picture);
    EXPECT_EQ(f.driver.attached_modes.size(), attaches) << "no mode was entered";
  }
}

TEST(DeviceRefusal, HighestColourIsAcceptedForTheFill) {
  FakeDevice f(make_adapter({make_mode(0, 13, 9, 10000, 4)}));
  // With four colours the valid fill colours are 0 to 3, so 3 is the last one accepted and 4 the
  // first one refused. The refused call also brings another pattern, which shows that pattern and
  // colour are kept or changed together.
  f.device.SetFillPattern(kChecker, 3);
  EXPECT_EQ(f.device.GraphResult(), grOk);
  EXPECT_EQ(f.device.state().fill_color, 3);
  EXPECT_EQ(f.device.state().fill_pattern, kChecker);
  f.device.SetFillPattern(kSolid, 4);
  EXPECT_LT(f.device.GraphResult(), 0);
  EXPECT_EQ(f.device.state().fill_color, 3);
  EXPECT_EQ(f.device.state().fill_pattern, kChecker);
}

// ---------------------------------------------------------------------------
// The operations' pixels.

TEST(DeviceRectangle, EdgesLieExactlyOnTheCorners) {
  struct Case {
    std::int16_t x1, y1, x2, y2;
    std::string picture;
  };
  // Both corners belong to the figure: x from 2 to 10 makes 9 columns and y from 1 to 6 makes 6
  // rows. An edge that stopped one pixel short would break the outline.
  const std::string box = ascii({
      ".............",
      "..#########..",
      "..#.......#..",
      "..#.......#..",
      "..#.......#..",
      "..#.......#..",
      "..#########..",
      ".............",
      ".............",
  });
  // The last case reaches past the surface on two sides. Its left edge at x = -3 and bottom edge
  // at y = 20 must vanish rather than be drawn along the border, while the top edge is cut to x 0
  // to 5 and the right edge to y 2 to 8.
  const std::vector<Case> cases = {
      {2, 1, 10, 6, box},
      {10, 6, 2, 1, box},  // corners given the other way round
      {10, 1, 2, 6, box},
      {0, 0, 12, 8, ascii({"#############", "#...........#", "#...........#", "#...........#", "#...........#",
                           "#...........#", "#...........#", "#...........#", "#############"})},
      {4, 4, 4, 4, ascii({".............", ".............", ".............", ".............", "....#........",
                          ".............", ".............", ".............", "............."})},
      {3, 2, 3, 5, ascii({".............", ".............", "...#.........", "...#.........", "...#.........",
                          "...#.........", ".............", ".............", "............."})},
      {-3, 2, 5, 20, ascii({".............", ".............", "######.......", ".....#.......", ".....#.......",
                            ".....#.......", ".....#.......", ".....#.......", ".....#......."})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("Rectangle(" + std::to_string(c.x1) + ", " + std::to_string(c.y1) + ", " + std::to_string(c.x2) +
                 ", " + std::to_string(c.y2) + ")");
    // A new device for each case, so no earlier outline is left on the surface and the drawing
    // colour is still the default.
    FakeDevice f(13, 9);
    f.device.Rectangle(c.x1, c.y1, c.x2, c.y2);
    EXPECT_EQ(to_ascii(f.surface()), c.picture);
  }
}

TEST(DeviceLine, LineToDrawsBothEndsAndMovesTheCurrentPosition) {
  FakeDevice f(13, 9);
  f.device.MoveTo(1, 1);
  EXPECT_EQ(to_ascii(f.surface()), to_ascii(Surface(13, 9))) << "MoveTo draws nothing";
  f.device.SetColor(9);
  // The line climbs 2 rows over 4 columns, so at x = 2 and x = 4 the exact y is 1.5 and 2.5. Both
  // halves go to the larger y, which is why the picture shows pixels at (2, 2) and (4, 3).
  f.device.LineTo(5, 3);
  EXPECT_EQ(f.device.state().cp_x, 5);
  EXPECT_EQ(f.device.state().cp_y, 3);
  f.device.SetColor(12);
  // Starts where the last line ended, so (5, 3) is drawn a second time and turns from colour 9 to
  // 12. Likewise (5, 7) ends up in colour 10, and the picture shows these colours as C and A.
  f.device.LineTo(5, 7);
  f.device.SetColor(10);
  f.device.LineTo(11, 7);
  f.device.LineTo(11, 7);  // a line of one point
  EXPECT_EQ(f.device.state().cp_x, 11);
  EXPECT_EQ(f.device.state().cp_y, 7);
  // Where two lines meet, the later one's colour shows.
  EXPECT_EQ(to_ascii(f.surface()), ascii({
                                       ".............",
                                       ".9...........",
                                       "..99.........",
                                       "....9C.......",
                                       ".....C.......",
                                       ".....C.......",
                                       ".....C.......",
                                       ".....AAAAAAA.",
                                       ".............",
                                   }));
  // The position moves even where the line is wholly off the surface.
  f.device.LineTo(-200, 300);
  EXPECT_EQ(f.device.state().cp_x, -200);
  EXPECT_EQ(f.device.state().cp_y, 300);
}

TEST(DeviceCircle, DrawsInTheDrawingColourWithTheModesAspect) {
  FakeDevice f(make_adapter({make_mode(1, 13, 9, 7291)}));
  f.device.SetColor(5);
  f.device.Circle(6, 4, 4);  // vertical radius 4 * 7291 / 10000 = 2
  // Only the height is squeezed: the figure spans x 2 to 10, the full radius of 4 each way, but y
  // 2 to 6, a radius of 2.
  EXPECT_EQ(to_ascii(f.surface()), ascii({
                                       ".............",
                                       ".............",
                                       "....55555....",
                                       "...5.....5...",
                                       "..5.......5..",
                                       "...5.....5...",
                                       "....55555....",
                                       ".............",
                                       ".............",
                                   }));
}

TEST(DevicePieSlice, FillsInTheFillColourAndOutlinesInTheDrawingColour) {
  FakeDevice f(17, 11);
  f.device.SetColor(12);
  f.device.SetFillPattern(kSolid, 2);
  // Angles run counter-clockwise from the right, so 90 is up and 270 is down. The two radii fall
  // on column 8 and form the straight right side, drawn in the outline colour 12, shown as C; fill
  // colour 2 appears only inside the outline.
  f.device.PieSlice(8, 5, 90, 270, 5);  // the left half
  EXPECT_EQ(to_ascii(f.surface()), ascii({
                                       "......CCC........",
                                       ".....C22C........",
                                       "....C222C........",
                                       "...C2222C........",
                                       "...C2222C........",
                                       "...C2222C........",
                                       "...C2222C........",
                                       "...C2222C........",
                                       "....C222C........",
                                       ".....C22C........",
                                       "......CCC........",
                                   }));
}

// The picture of `text` in the 8 x 8 font, scaled, with its top-left corner at
// (left, top), in `color` over `ground`.
Surface expected_text(int width, int height, long left, long top, const std::string& text, int size,
                      std::uint8_t color, std::uint8_t ground) {
  Surface s(width, height, ground);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The cast keeps a character above 127 from becoming negative where char is signed.
    const Glyph& g = glyph_for(static_cast<unsigned char>(text[i]));
    for (int gy = 0; gy < 8; ++gy)
      for (int gx = 0; gx < 8; ++gx) {
        // Bit 7 is the leftmost pixel of a glyph row, so column gx is tested at bit 7 - gx: a row
        // of 0xC0 sets columns 0 and 1.
        if (!((g[static_cast<std::size_t>(gy)] >> (7 - gx)) & 1)) continue;
        for (int dy = 0; dy < size; ++dy)
          for (int dx = 0; dx < size; ++dx) {
            // Each character takes 8 * size columns and each glyph pixel becomes a size x size
            // block. With left 35, size 2, the second character (i = 1), gx 3 and dx 1, x is 35 +
            // 16 + 6 + 1 = 58.
            const long x = left + static_cast<long>(i) * 8 * size + gx * size + dx, y = top + gy * size + dy;
            // Parts of the text beyond the surface are dropped pixel by pixel. Without the test, a
            // box that sticks out would write outside the row or the surface.
            if (s.contains(x, y)) s.row(static_cast<int>(y))[x] = color;
          }
      }
  }
  return s;
}

TEST(DeviceText, JustificationPlacesTheTextBoxAtThePoint) {
  // The box of the text starts at the point (left, top), is centred on it, or
  // ends just before it (right, bottom). 'F' and 'R' show any flip or shift.
  const std::string text = "FR";
  // Size 3 makes the box 48 pixels wide, so from x = 35 it runs past column 70 when left-justified
  // and starts at -13 when right-justified. These cases therefore test clipping as well as
  // placement.
  for (int size : {1, 2, 3}) {
    for (std::uint16_t h : {LeftText, CenterText, RightText})
      for (std::uint16_t v : {TopText, CenterText, BottomText}) {
        SCOPED_TRACE("size " + std::to_string(size) + ", justify " + std::to_string(h) + ", " + std::to_string(v));
        FakeDevice f(71, 53);
        f.device.SetBkColor(1);
        // Fills the surface with colour 1 instead of 0, so text that painted the unset pixels of
        // its glyphs in colour 0 would differ from the expected picture.
        f.device.ClearDevice();
        f.device.SetColor(14);
        f.device.SetTextStyle(DefaultFont, HorizDir, static_cast<std::uint16_t>(size));
        f.device.SetTextJustify(h, v);
        f.device.OutTextXY(35, 26, text);
        const long width = 16L * size, height = 8L * size;
        // At size 3 the box is 48 wide, so left becomes 35 for LeftText, 35 - 24 = 11 for
        // CenterText and 35 - 48 = -13 for RightText. The line below does the same with the height
        // of 24, giving 26, 14 and 2.
        const long left = 35 - (h == CenterText ? width / 2 : h == RightText ? width : 0);
        const long top = 26 - (v == CenterText ? height / 2 : v == BottomText ? height : 0);
        EXPECT_EQ(to_ascii(f.surface()), to_ascii(expected_text(71, 53, left, top, text, size, 14, 1)));
      }
  }
}

TEST(DeviceText, GlyphAsPicture) {
  FakeDevice f(10, 10);
  // expected_text() reads the same glyph table as the device, so a wrong glyph would agree with
  // itself there. This picture is written out by hand and does not depend on the table. The
  // glyph's cell covers rows 1 to 8, and its bottom row is blank.
  f.device.OutTextXY(1, 1, "F");
  EXPECT_EQ(to_ascii(f.surface()), ascii({
                                       "..........",
                                       ".######...",
                                       ".##.......",
                                       ".##.......",
                                       ".#####....",
                                       ".##.......",
                                       ".##.......",
                                       ".##.......",
                                       "..........",
                                       "..........",
                                   }));
}

TEST(DeviceClear, ClearsToTheBackgroundAndResetsThePosition) {
  FakeDevice f(13, 9);
  change_everything(f.device);
  f.device.Circle(6, 4, 3);
  f.device.SetBkColor(3);
  f.device.MoveTo(9, 7);
  // Counted only now, because the calls above may have shown the surface too. The check below then
  // measures ClearDevice alone.
  const int shows = f.driver.shows;
  f.device.ClearDevice();
  EXPECT_EQ(to_ascii(f.surface()), to_ascii(Surface(13, 9, 3)));
  EXPECT_EQ(f.device.state().cp_x, 0);
  EXPECT_EQ(f.device.state().cp_y, 0);
  EXPECT_EQ(f.driver.shows, shows + 1) << "the cleared screen is shown";
  // Only the position is reset; the colours stay.
  EXPECT_EQ(f.device.state().color, 3);
  EXPECT_EQ(f.device.state().bk_color, 3);
  f.device.SetColor(15);
  // Proves that drawing itself uses the reset position: a line from (0, 0) to (3, 0) sets exactly
  // four pixels. The first 14 characters compared are the 13 pixels of the top row and its
  // newline.
  f.device.LineTo(3, 0);
  EXPECT_EQ(to_ascii(f.surface()).substr(0, 14), "####333333333\n");
}

TEST(DeviceClose, ReleasesTheDriverOnceAndStopsDrawing) {
  FakeDevice f(13, 9);
  f.device.CloseGraph();
  EXPECT_EQ(f.driver.releases, 1);
  EXPECT_FALSE(f.device.is_open());
  f.device.Rectangle(0, 0, 12, 8);
  // A second close must do nothing, or the driver would be released twice. The surface can still
  // be read after closing and must not hold the rectangle asked for above.
  f.device.CloseGraph();
  EXPECT_EQ(f.driver.releases, 1);
  EXPECT_EQ(to_ascii(f.surface()), to_ascii(Surface(13, 9)));
}

// ---------------------------------------------------------------------------
// The border and the grid.

struct GridCase {
  const char* name;
  // A mode number of 0 or more is entered on the VGA adapter; with -1 the test builds an adapter
  // whose single mode has the given size.
  std::int16_t vga_mode;  // a mode of the VGA adapter, or -1 for width x height
  int width, height;
  // Horizontal lines: first y, spacing, count, last y; then the vertical ones.
  int row_first, row_step, row_count, row_last;
  int col_first, col_step, col_count, col_last;
};

// The spacing is MaxY / 29 for rows and MaxX / 39 for columns, rounded down, and lines lie at its
// multiples below the maximum. For 640 x 480, 479 / 29 gives 16 and the last row is 29 * 16 = 464,
// since 480 is past 479. For 640 x 200, 199 / 29 gives 6 and 33 rows fit, up to 198. A spacing of
// 0 means no lines.
const GridCase kGridCases[] = {
    {"640 x 480", 2, 640, 480, 16, 16, 29, 464, 16, 16, 39, 624},
    {"640 x 350", 1, 640, 350, 12, 12, 29, 348, 16, 16, 39, 624},
    {"640 x 200", 0, 640, 200, 6, 6, 33, 198, 16, 16, 39, 624},
    // MaxY = 29 * 10 and MaxX = 39 * 10: the line that would fall on the border is not drawn.
    {"391 x 291", -1, 391, 291, 10, 10, 28, 280, 10, 10, 38, 380},
    // The smallest mode with lines: a spacing of 1, every inner row and column.
    {"40 x 30", -1, 40, 30, 1, 1, 28, 28, 1, 1, 38, 38},
    // Smaller than 39 x 29 in one direction or both: no lines that way.
    {"39 x 29", -1, 39, 29, 0, 0, 0, 0, 0, 0, 0, 0},
    {"13 x 9", -1, 13, 9, 0, 0, 0, 0, 0, 0, 0, 0},
    {"640 x 20", -1, 640, 20, 0, 0, 0, 0, 16, 16, 39, 624},
    {"30 x 480", -1, 30, 480, 16, 16, 29, 464, 0, 0, 0, 0},
};

std::vector<bool> lines_at(int size, int first, int step, int count) {
  std::vector<bool> at(static_cast<std::size_t>(size), false);
  // The index is not checked, so first + (count - 1) * step has to be below size. A count of 0
  // skips the loop and leaves every flag false.
  for (int k = 0; k < count; ++k) at[static_cast<std::size_t>(first + k * step)] = true;
  return at;
}

TEST(Grid, BorderAndGridMatchTheWorkedTable) {
  for (const GridCase& c : kGridCases) {
    SCOPED_TRACE(c.name);
    // The table itself must be consistent before it can judge the pixels.
    if (c.row_count > 0) {
      // For 640 x 480 this is 16 + 16 * 28 = 464. A mistyped row stops here instead of appearing
      // as hundreds of wrong pixels.
      ASSERT_EQ(c.row_first + c.row_step * (c.row_count - 1), c.row_last);
    }
    if (c.col_count > 0) {
      ASSERT_EQ(c.col_first + c.col_step * (c.col_count - 1), c.col_last);
    }

    FakeDevice f(c.vga_mode >= 0 ? vga_adapter() : make_adapter({make_mode(2, c.width, c.height)}));
    if (c.vga_mode >= 0) f.device.SetGraphMode(c.vga_mode);
    // These two must stop the test on a mismatch, because the loops below read every pixel of the
    // size given in the table.
    ASSERT_EQ(f.surface().width, c.width);
    ASSERT_EQ(f.surface().height, c.height);
    // The border goes first because DrawGrid changes the drawing colour and the checks after the
    // loops expect the grid's colour and end position to be the last ones set.
    draw_border(f.device);
    DrawGrid(f.device);

    const int max_x = c.width - 1, max_y = c.height - 1;
    const std::vector<bool> row = lines_at(c.height, c.row_first, c.row_step, c.row_count);
    const std::vector<bool> col = lines_at(c.width, c.col_first, c.col_step, c.col_count);
    int wrong = 0;
    for (int y = 0; y <= max_y; ++y)
      for (int x = 0; x <= max_x; ++x) {
        const bool border = x == 0 || y == 0 || x == max_x || y == max_y;
        // The border is tested first because a flagged row or column covers its full length here,
        // while the drawn lines stop one pixel inside the border. At 640 x 480, pixel (0, 16) must
        // be 15, (1, 16) must be 8 and (1, 1) must be 0.
        const std::uint8_t want = border ? 15 : (row[static_cast<std::size_t>(y)] || col[static_cast<std::size_t>(x)]) ? 8 : 0;
        // The counter goes up on every mismatch, but only the first five are printed, so a shifted
        // grid does not flood the log. The check after the loops still fails on the full count.
        if (f.surface().at(x, y) != want && ++wrong <= 5)
          ADD_FAILURE() << "pixel " << x << "," << y << " is " << int{f.surface().at(x, y)} << ", not " << int{want};
      }
    EXPECT_EQ(wrong, 0);

    EXPECT_EQ(f.device.state().color, 8) << "the grid's colour stays in force";
    if (c.col_count > 0) {
      // The current position is the end of the last vertical line.
      EXPECT_EQ(f.device.state().cp_x, c.col_last);
      // Vertical lines are drawn after the horizontal ones and end just inside the border, so at
      // 640 x 480 the position is (624, 478).
      EXPECT_EQ(f.device.state().cp_y, max_y - 1);
    }
  }
}

}  // namespace
}  // namespace zirlep3
