// SPDX-License-Identifier: MIT
// The one place a run's choice of picture becomes an adapter: --adapter,
// --size WIDTHxHEIGHT and --size native with the size the monitor reports.
#include <gtest/gtest.h>

#include "graphics/modes.h"

namespace zirlep3 {
namespace {

// One row of the table: `choice` and the monitor's size go into adapter_for, and the remaining
// fields are what the adapter and its default mode must report.
struct AdapterCase {
  const char* name;
  AdapterChoice choice;
  int monitor_width, monitor_height;
  std::int16_t driver, mode;
  int width, height;
  std::uint16_t aspect;
};

TEST(AdapterFor, EachChoiceGivesItsDriverDefaultModeAndSize) {
  // Rows with a monitor of 0 by 0 show choices that need no monitor size. The last row takes both
  // limits at once: width 20000 comes down to kMaxSide and height 0 comes up to 1.
  const AdapterCase cases[] = {
      {"vga", AdapterChoice::vga(), 0, 0, kVgaDriver, 2, 640, 480, 10000},
      {"ega", AdapterChoice::ega(), 0, 0, kEgaDriver, 1, 640, 350, aspect_for_4_3(640, 350)},
      {"sized", AdapterChoice::sized(301, 7), 0, 0, kVgaDriver, 2, 301, 7, 10000},
      {"sized ignores the monitor", AdapterChoice::sized(5, 3), 1920, 1080, kVgaDriver, 2, 5, 3, 10000},
      {"native", AdapterChoice::native(), 2560, 1440, kVgaDriver, 2, 2560, 1440, 10000},
      {"native, clamped to the largest side", AdapterChoice::native(), 20000, 0, kVgaDriver, 2, kMaxSide, 1, 10000},
  };
  for (const AdapterCase& c : cases) {
    SCOPED_TRACE(c.name);
    const AdapterInfo adapter = adapter_for(c.choice, c.monitor_width, c.monitor_height);
    EXPECT_EQ(adapter.driver, c.driver);
    EXPECT_EQ(adapter.default_mode, c.mode);
    const ModeInfo* mode = adapter.find_mode(adapter.default_mode);
    // Fatal, unlike the checks around it, because the lines below read through the pointer.
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->width, c.width);
    EXPECT_EQ(mode->height, c.height);
    EXPECT_EQ(mode->aspect, c.aspect);
  }
}

}  // namespace
}  // namespace zirlep3
