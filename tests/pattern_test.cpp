// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "date/date_line.h"
#include "graphics/device.h"
#include "pattern/test_pattern.h"
#include "run/run_sequence.h"
#include "support/call_log.h"
#include "support/picture.h"

namespace zirlep3 {
namespace {

using testing::Call;
using testing::CallLog;

// Keeps the picture in memory; detects whatever adapter the test gives it.
class MemoryDriver final : public Driver {
 public:
  // A failing detect_result lets a test play a machine without graphics.
  explicit MemoryDriver(AdapterInfo adapter, std::int16_t detect_result = grOk)
      : adapter_(std::move(adapter)), detect_result_(detect_result) {}
  std::int16_t detect(AdapterInfo& adapter) override {
    // The adapter is filled in even when the result is an error, so the caller has to go by the
    // returned code.
    adapter = adapter_;
    return detect_result_;
  }
  // Nothing is shown anywhere; tests read the picture from the device's own surface.
  std::int16_t attach(Surface&, const ModeInfo&) override { return grOk; }
  void show() override { ++shows; }
  void release() override { ++releases; }
  int shows = 0, releases = 0;

 private:
  AdapterInfo adapter_;
  std::int16_t detect_result_;
};

// A device already in its mode, with every call recorded.
struct Bench {
  explicit Bench(AdapterInfo adapter) : driver(std::move(adapter)), device(driver), log(device) {
    std::int16_t d = Detect, m = 0;
    // These calls go to the device directly and not through the log, so a test's record starts
    // empty and holds only what the step under test does.
    device.InitGraph(d, m, kDriverPath);
    // The EGA adapter refuses mode 2 and stays in the 640x350 mode it got from InitGraph, so the
    // same setup serves both adapters.
    device.SetGraphMode(2);
    device.SetBkColor(0);
  }
  // Members are built in the order they are declared, and each one here is built on the one before
  // it: the device needs the driver, the log needs the device. Reordering them would use an object
  // before it exists.
  MemoryDriver driver;
  Device device;
  CallLog log;
};

// A fixed date keeps the last caption, and with it the approved pictures, the same on every day
// the tests run.
const FixedClock kMarch1991({1991, 3, 5});

// The expected numbers for one adapter, written out as values so that a mistake in the drawing
// arithmetic is not repeated here. Rows are filled by position, so a new field must be added at
// the same place in each row.
struct ModeCase {
  const char* name;
  AdapterInfo adapter;
  long max_x, max_y;
  long circle_x, circle_y, circle_r;
  long apex_x, apex_y, short_r, long_r;
  long ring_left, ring_right, ring_top, ring_bottom;
  std::vector<long> ring_radii;  // distinct, largest first
  // The steps whose radius equals the one before. With the distinct radii they make up all 141
  // steps: 31 + 110 for vga, 26 + 115 for ega.
  long repeated_steps;
  std::vector<long> caption_y;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ModeCase& m, std::ostream* os) { *os << m.name; }

// Both ends are included, so range_down(23, 3) holds 21 values; a start below the end gives an
// empty list.
std::vector<long> range_down(long from, long to) {
  std::vector<long> v;
  for (long r = from; r >= to; --r) v.push_back(r);
  return v;
}
std::vector<long> join(std::vector<long> a, const std::vector<long>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Ring radii are max_y divided by 10 up to 150 in whole numbers. For vga 479 / 10 is 47, 479 / 19
// is 25 and 479 / 20 is 23, so 24 is skipped; from 23 on no value is missed down to 479 / 150,
// which is 3.
std::vector<ModeCase> mode_cases() {
  return {
      {"vga", vga_adapter(), 639, 479, 319, 239, 230, 319, 384, 261, 319, 79, 553, 79, 395,
       join({47, 43, 39, 36, 34, 31, 29, 28, 26, 25}, range_down(23, 3)), 110, {45, 405, 420, 435}},
      {"ega", ega_adapter(), 639, 349, 319, 174, 170, 319, 280, 189, 231, 79, 553, 58, 290,
       join({34, 31, 29, 26, 24, 23}, range_down(21, 2)), 115, {33, 297, 308, 319}},
  };
}

class PatternInMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(PatternInMode, CircleAndFanAskForTheWorkedValues) {
  const ModeCase& m = GetParam();
  Bench b(m.adapter);
  ASSERT_EQ(b.device.GetMaxX(), m.max_x);
  ASSERT_EQ(b.device.GetMaxY(), m.max_y);
  draw_circle_and_fan(b.log);

  const std::vector<Call> circles = b.log.of("Circle");
  ASSERT_EQ(circles.size(), 1u);
  EXPECT_EQ(circles[0].args, (std::vector<long>{m.circle_x, m.circle_y, m.circle_r}));

  // Each wedge: its fill pattern and colour, then its slice, nothing between.
  const std::vector<std::string> ops = b.log.drawing_ops();
  // Three operations for the circle and the fan's outline colour, then two for each of 15 wedges:
  // 33 in all.
  std::vector<std::string> expected_ops = {"SetColor", "Circle", "SetColor"};
  for (int i = 0; i < 15; ++i) expected_ops.insert(expected_ops.end(), {"SetFillPattern", "PieSlice"});
  EXPECT_EQ(ops, expected_ops);

  const std::vector<Call> fills = b.log.of("SetFillPattern"), slices = b.log.of("PieSlice");
  ASSERT_EQ(slices.size(), 15u);
  // Colours 1 to 8 stand at the even indexes, and each odd index takes the colour before it plus
  // 8: 1, 9, 2, 10 and so on, ending with 8 at index 14.
  const long colors[15] = {1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15, 8};
  for (int i = 0; i < 15; ++i) {
    SCOPED_TRACE("wedge " + std::to_string(i + 1));
    // Wedge centres run from 20 to 160 degrees in steps of 10. Each wedge reaches 4 degrees to
    // either side, so the first covers 16 to 24, the second 26 to 34, and a gap of 2 degrees stays
    // between them.
    const long angle = 20 + 10 * i;
    const long radius = i % 2 == 0 ? m.short_r : m.long_r;
    EXPECT_EQ(slices[static_cast<std::size_t>(i)].args,
              (std::vector<long>{m.apex_x, m.apex_y, angle - 4, angle + 4, radius}));
    EXPECT_EQ(fills[static_cast<std::size_t>(i)].args,
              (std::vector<long>{255, 255, 255, 255, 255, 255, 255, 255, colors[i]}));
  }
  EXPECT_EQ(b.log.of("SetColor")[0].args[0], 5);
  EXPECT_EQ(b.log.of("SetColor")[1].args[0], 15);
  // The drawing colour is still the 15 set before the first wedge, as the wedges change only the
  // fill. Rows of 255 must count as SolidPattern in the device's state.
  EXPECT_EQ(b.device.state().color, 15);
  EXPECT_EQ(b.device.state().fill_color, 8);
  EXPECT_EQ(b.device.state().fill_pattern, SolidPattern);
}

// Each step draws one ring at each of the four corners, and each ring is a SetColor and a Circle:
// 8 operations a step, 564 circles over 141 steps.
TEST_P(PatternInMode, CornerRingsDrawFourSetsIn141Steps) {
  const ModeCase& m = GetParam();
  Bench b(m.adapter);
  draw_corner_rings(b.log);

  const std::vector<std::string> ops = b.log.drawing_ops();
  ASSERT_EQ(ops.size(), 141u * 8);
  const std::vector<Call> circles = b.log.of("Circle"), colors = b.log.of("SetColor");
  ASSERT_EQ(circles.size(), 564u);
  const long set_color[4] = {4, 1, 2, 14};
  // Clockwise from the top left, in the same order as set_color; the index k pairs the two, so
  // they must be reordered together.
  const std::pair<long, long> centre[4] = {
      {m.ring_left, m.ring_top}, {m.ring_right, m.ring_top}, {m.ring_right, m.ring_bottom}, {m.ring_left, m.ring_bottom}};
  std::vector<long> distinct;
  long repeated = 0;
  for (std::size_t step = 0; step < 141; ++step) {
    const long radius = m.max_y / static_cast<long>(step + 10);
    for (std::size_t k = 0; k < 4; ++k) {
      const std::size_t i = step * 4 + k;
      ASSERT_EQ(ops[2 * i], "SetColor");
      ASSERT_EQ(ops[2 * i + 1], "Circle");
      EXPECT_EQ(colors[i].args[0], set_color[k]);
      EXPECT_EQ(circles[i].args, (std::vector<long>{centre[k].first, centre[k].second, radius}));
    }
    // The divisor grows with each step, so the radius can only stay or shrink. Comparing with the
    // last one is therefore enough to find all repeats.
    if (!distinct.empty() && distinct.back() == radius)
      ++repeated;
    else
      distinct.push_back(radius);
  }
  EXPECT_EQ(distinct, m.ring_radii);
  EXPECT_EQ(repeated, m.repeated_steps);
  EXPECT_EQ(b.device.state().color, 14);
}

// The spacing is max_y / 30 in whole numbers, and the captions stand at 3, 27, 28 and 29 times
// that. For vga 479 / 30 is 15, giving 45, 405, 420 and 435; for ega 349 / 30 is 11, giving 33,
// 297, 308 and 319.
TEST_P(PatternInMode, CaptionsStandAtThirtiethsOfTheHeight) {
  const ModeCase& m = GetParam();
  Bench b(m.adapter);
  DateStrings date;
  draw_captions(b.log, date, kMarch1991);

  // The text style is set just twice: size 2 for the first caption, then size 1, which the other
  // three share.
  const std::vector<std::string> expected_ops = {"SetColor",     "SetTextJustify", "SetTextStyle",
                                                 "OutTextXY",    "SetTextStyle",   "OutTextXY",
                                                 "OutTextXY",    "OutTextXY"};
  EXPECT_EQ(b.log.drawing_ops(), expected_ops);
  EXPECT_EQ(b.log.of("SetColor")[0].args, (std::vector<long>{9}));
  EXPECT_EQ(b.log.of("SetTextJustify")[0].args, (std::vector<long>{CenterText, CenterText}));
  const std::vector<Call> styles = b.log.of("SetTextStyle");
  EXPECT_EQ(styles[0].args, (std::vector<long>{DefaultFont, HorizDir, 2}));
  EXPECT_EQ(styles[1].args, (std::vector<long>{DefaultFont, HorizDir, 1}));
  const std::vector<Call> texts = b.log.of("OutTextXY");
  const char* expected_text[4] = {"ZIRLEP3", "EGA/VGA Monitor", "Test Pattern Generator", "Tuesday 5 March 1991"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(texts[i].args, (std::vector<long>{319, m.caption_y[i]}));
    EXPECT_EQ(texts[i].text, expected_text[i]);
  }
  EXPECT_EQ(b.device.state().color, 9);
  EXPECT_EQ(b.device.state().text_horiz, CenterText);
  EXPECT_EQ(b.device.state().text_vert, CenterText);
  EXPECT_EQ(b.device.state().char_size, 1);
}

TEST_P(PatternInMode, CaptionBoxesAreCentredOnTheirPoints) {
  const ModeCase& m = GetParam();
  Bench b(m.adapter);
  DateStrings date;
  // Drawn straight on the device, because this test looks at pixels and not at calls.
  draw_captions(b.device, date, FixedClock({1980, 9, 10}));  // the longest date line
  const Surface& s = b.device.surface();
  // Bounding box of the light-blue glyph pixels in the rows of each caption.
  struct Box {
    long cell, chars;
  };
  // Cell size and number of characters of each caption. The last is "Wednesday 10 September 1980"
  // with 27 characters.
  const Box boxes[4] = {{16, 7}, {8, 15}, {8, 22}, {8, 27}};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE("caption " + std::to_string(i));
    // For the first caption on vga the box is 7 cells of 16, so 112 wide: it starts at 319 - 56 =
    // 263 and its top row is 45 - 8 = 37.
    const long top = m.caption_y[i] - boxes[i].cell / 2, width = boxes[i].cell * boxes[i].chars;
    const long left = 319 - width / 2;
    // The limits start outside the surface on the wrong side, so a caption that left no pixel at
    // all fails the checks below.
    long min_x = s.width, max_x = -1, min_y = s.height, max_y = -1;
    // Two rows more on either side let glyphs that stick out of their cell be seen. The captions
    // stand at least 11 rows apart in these modes, so a neighbour's pixels stay out of the scan.
    for (long y = top - 2; y < top + boxes[i].cell + 2; ++y)
      for (long x = 0; x < s.width; ++x)
        if (s.at(static_cast<int>(x), static_cast<int>(y)) == 9)
          min_x = std::min(min_x, x), max_x = std::max(max_x, x), min_y = std::min(min_y, y), max_y = std::max(max_y, y);
    EXPECT_GE(min_x, left);
    EXPECT_LT(max_x, left + width);
    EXPECT_GE(min_y, top);
    EXPECT_LT(max_y, top + boxes[i].cell);
    EXPECT_LT(min_x, left + boxes[i].cell);          // the first cell is used
    EXPECT_GE(max_x, left + width - boxes[i].cell);  // and the last
  }
}

// The case's name becomes the end of the test's name, so it must be unique and made only of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Modes, PatternInMode, ::testing::ValuesIn(mode_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The spacing here is 199 / 30 = 6 rows while a character cell has 8, so the lower three captions
// overlap by two rows. The test holds the positions to that result.
TEST(Pattern, CaptionsIn200HighModeOverlapByTwoRows) {
  Bench b(sized_adapter(640, 200));
  DateStrings date;
  draw_captions(b.log, date, kMarch1991);
  const std::vector<Call> texts = b.log.of("OutTextXY");
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[0].args[1], 18);
  EXPECT_EQ(texts[1].args[1], 162);
  EXPECT_EQ(texts[2].args[1], 168);
  EXPECT_EQ(texts[3].args[1], 174);
}

TEST(Pattern, EveryStepAsksTheSizeAfreshAndDrawsInOrder) {
  Bench b(vga_adapter());
  DateStrings date;
  DrawTestPattern(b.log, date, kMarch1991);
  const std::vector<Call>& calls = b.log.calls;
  // The border comes first, in the colour the mode starts with.
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[0].op, "GetMaxX");
  EXPECT_EQ(calls[1].op, "GetMaxY");
  EXPECT_EQ(calls[2].op, "Rectangle");
  EXPECT_EQ(calls[2].args, (std::vector<long>{0, 0, 639, 479}));
  // Then the grid, the circle, the fan, the rings and the captions, the date last.
  const std::vector<std::string> ops = b.log.drawing_ops();
  // Gives the index of the first such operation, or the length of the list when there is none.
  auto first = [&](const std::string& op) { return std::find(ops.begin(), ops.end(), op) - ops.begin(); };
  EXPECT_LT(first("LineTo"), first("Circle"));
  EXPECT_LT(first("Circle"), first("PieSlice"));
  EXPECT_EQ(b.log.of("LineTo").size(), 29u + 39u);
  EXPECT_EQ(b.log.of("Circle").size(), 1u + 564u);
  EXPECT_EQ(b.log.of("OutTextXY").back().text, "Tuesday 5 March 1991");
  EXPECT_EQ(ops.back(), "OutTextXY");
  const auto all_circles = b.log.of("Circle");
  // The large circle has to come before the 564 rings, so it is the first of all circles recorded.
  EXPECT_EQ(all_circles[0].args, (std::vector<long>{319, 239, 230}));
}

// A console that answers as the test says.
class ScriptedConsole final : public Console {
 public:
  Read answer = Read::Line;
  // Set apart from the answer, so a test can have a key waiting while the wait ends in a break or
  // a failure.
  bool key_waiting = false;
  int reads = 0;
  Read ReadLn() override { return ++reads, answer; }
  bool KeyPressed() override { return key_waiting; }
};

// The stream stands at its end after being written, so it is rewound first. The character is kept
// as an int so that EOF differs from a byte of 0xFF.
std::string read_all(std::FILE* f) {
  std::rewind(f);
  std::string out;
  for (int c; (c = std::fgetc(f)) != EOF;) out.push_back(static_cast<char>(c));
  return out;
}

// The run asks GraphResult right after InitGraph and stops there: no mode is set, nothing is drawn
// and the console is not read.
TEST(RunSequence, FailedOpenWritesTwoLinesAndDrawsNothing) {
  MemoryDriver driver(vga_adapter(), grNotDetected);
  Device device(driver);
  CallLog log(device);
  DateStrings date;
  ScriptedConsole console;
  std::FILE* err = std::tmpfile();
  EXPECT_EQ(run_sequence(log, &console, date, kMarch1991, err), kExitNoGraphics);
  EXPECT_EQ(read_all(err), "Graphics error : \nProgram Aborted ...\n");
  std::fclose(err);
  EXPECT_EQ(log.drawing_ops(), (std::vector<std::string>{"InitGraph", "GraphResult"}));
  EXPECT_EQ(log.calls[0].args[0], grNotDetected);  // the driver number carries the code back
  EXPECT_EQ(console.reads, 0);
}

struct WaitCase {
  const char* name;
  Console::Read answer;
  bool key_waiting;
  int status;
  std::vector<std::string> tail;  // the last operations of the run
  bool black_at_close;            // cleared to the background, palette index 0
};

// A key waiting matters only after a line was read: then the screen is cleared before it is
// closed. A break or a failed console leaves at once, with neither ClearDevice nor CloseGraph,
// even though a key is waiting in those rows.
TEST(RunSequence, WaitThenClearOnlyWhenAKeyIsWaitingThenClose) {
  const WaitCase cases[] = {
      {"enter", Console::Read::Line, false, kExitOk, {"OutTextXY", "CloseGraph"}, false},
      {"enter and a key", Console::Read::Line, true, kExitOk, {"OutTextXY", "ClearDevice", "CloseGraph"}, true},
      {"break", Console::Read::Break, true, kExitBreak, {"OutTextXY"}, false},
      {"the console failed", Console::Read::Failed, true, kExitNoGraphics, {"OutTextXY"}, false},
  };
  for (const WaitCase& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryDriver driver(vga_adapter());
    Device device(driver);
    CallLog log(device);
    DateStrings date;
    ScriptedConsole console;
    console.answer = c.answer;
    console.key_waiting = c.key_waiting;
    EXPECT_EQ(run_sequence(log, &console, date, kMarch1991, stderr), c.status);
    const std::vector<std::string> ops = log.drawing_ops();
    ASSERT_GE(ops.size(), c.tail.size());
    EXPECT_EQ(std::vector<std::string>(ops.end() - static_cast<long>(c.tail.size()), ops.end()), c.tail);
    // The start of the run must be the same for each answer, since the console is not asked until
    // the pattern is drawn.
    EXPECT_EQ(std::vector<std::string>(ops.begin(), ops.begin() + 5),
              (std::vector<std::string>{"InitGraph", "GraphResult", "SetGraphMode", "SetBkColor", "Rectangle"}));
    EXPECT_EQ(console.reads, 1);
    const auto& pixels = device.surface().pixels;
    // True only if no pixel differs from index 0. In the other rows the pattern must still be on
    // the surface when the run ends.
    const bool black = std::all_of(pixels.begin(), pixels.end(), [](std::uint8_t p) { return p == 0; });
    EXPECT_EQ(black, c.black_at_close);
  }
}

TEST(RunSequence, EgaRefusesMode2AndDrawsIn640x350) {
  MemoryDriver driver(ega_adapter());
  Device device(driver);
  CallLog log(device);
  DateStrings date;
  // Without a console there is nothing to wait for, and the run goes straight through to kExitOk.
  // The refused mode does not stop it either.
  EXPECT_EQ(run_sequence(log, nullptr, date, kMarch1991, stderr), kExitOk);
  EXPECT_EQ(log.calls[0].args, (std::vector<long>{kEgaDriver, 1}));
  EXPECT_EQ(device.mode().height, 350);
  EXPECT_EQ(device.GraphResult(), grInvalidMode);  // nobody asked during the run
  EXPECT_EQ(log.of("Rectangle")[0].args, (std::vector<long>{0, 0, 639, 349}));
}

struct GoldenCase {
  const char* name;
  AdapterInfo adapter;
};

// Runs the whole sequence on the plain device and compares the surface it leaves. The date is part
// of each picture, so another fixed date would need new pictures.
TEST(Golden, CompletePatternMatchesTheApprovedPicture) {
  const GoldenCase cases[] = {
      {"pattern_vga_1991-03-05", vga_adapter()},
      {"pattern_ega_1991-03-05", ega_adapter()},
      {"pattern_1024x600_1991-03-05", sized_adapter(1024, 600)},
  };
  for (const GoldenCase& c : cases) {
    MemoryDriver driver(c.adapter);
    Device device(driver);
    DateStrings date;
    ASSERT_EQ(run_sequence(device, nullptr, date, kMarch1991, stderr), kExitOk);
    EXPECT_EQ(testing::compare_with_golden(device.surface(), c.name), "");
  }
}

TEST(Pattern, EverySizeFromTheSmallestCompletes) {
  // At these sizes whole-number divisions reach zero: on 1x1 max_y is 0, so ring radii and caption
  // spacing are 0 as well, and even at 40x30 the spacing 29 / 30 is 0. The run must still finish
  // normally.
  const std::pair<int, int> sizes[] = {{1, 1}, {1, 16384}, {16384, 1}, {2, 3}, {38, 28}, {39, 29}, {40, 30}, {77, 59}};
  for (auto [w, h] : sizes) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    MemoryDriver driver(sized_adapter(w, h));
    Device device(driver);
    DateStrings date;
    EXPECT_EQ(run_sequence(device, nullptr, date, kMarch1991, stderr), kExitOk);
    EXPECT_EQ(device.surface().width, w);
  }
}

}  // namespace
}  // namespace zirlep3
