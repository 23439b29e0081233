// SPDX-License-Identifier: MIT
// The module contract end to end, on the null module: found and checked by the
// loader, its table made by the template, the whole run through ModuleScreen.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "date/date_line.h"
#include "graphics/device.h"
#include "run/module_screen.h"
#include "run/run_sequence.h"
#include "run/screen_loader.h"

namespace zirlep3 {
namespace {

// Returns a reference, so a failed load still needs a table to refer to: the failure is recorded
// without ending the test, and a static zeroed table stands in.
const zirlep3_screen_entry_points& null_module() {
  std::string error;
  const zirlep3_screen_entry_points* module = load_screen_module("zirlep3-null.so", error);
  if (!module) ADD_FAILURE() << error;
  static zirlep3_screen_entry_points none{};
  return module ? *module : none;
}

// When opening fails the run never starts, and status stays -1 with both sizes 0.
struct NullRun {
  int opened;
  int status;
  int width, height;  // of the mode the run drew in
  std::string reason;
};

// With break_first the flag is already set when the screen opens, so the run meets a break that
// was asked for beforehand.
NullRun run_on_null(const AdapterChoice& choice, int display, bool break_first) {
  std::atomic<bool> flag{break_first};
  ModuleScreen screen(null_module(), choice, display, false, flag);
  NullRun r{screen.open(), -1, 0, 0, ""};
  // Copied into a string, since the result outlives the screen.
  r.reason = screen.reason();
  if (r.opened != ZIRLEP3_SCREEN_OK) return r;
  AdapterInfo adapter;
  // EXPECT and not ASSERT, because gtest's fatal assertions cannot be used in a function that
  // returns a value.
  EXPECT_EQ(screen.detect(adapter), grOk);
  // The size comes from the adapter's default mode; it is not measured from what was drawn.
  if (const ModeInfo* mode = adapter.find_mode(adapter.default_mode)) {
    r.width = mode->width;
    r.height = mode->height;
  }
  Device device(screen);
  DateStrings date;
  // A fixed date keeps the run independent of the day it is tested on.
  const FixedClock clock({1991, 3, 5});
  r.status = run_sequence(device, &screen, date, clock, stderr);
  // Holds for the break row too: a break ends the run with its own status but does not count as a
  // stopped screen.
  EXPECT_EQ(screen.stopped(), ZIRLEP3_SCREEN_OK);
  return r;
}

TEST(NullModule, TheWholeRunGoesThroughTheContract) {
  struct Case {
    const char* name;
    AdapterChoice choice;
    int display;
    bool break_first;
    int opened, status, width, height;
    const char* reason;
  } cases[] = {
      {"vga", AdapterChoice::vga(), 1, false, ZIRLEP3_SCREEN_OK, kExitOk, 640, 480, ""},
      {"ega", AdapterChoice::ega(), 1, false, ZIRLEP3_SCREEN_OK, kExitOk, 640, 350, ""},
      {"the monitor's size", AdapterChoice::native(), 1, false, ZIRLEP3_SCREEN_OK, kExitOk, 1024, 768, ""},
      {"a break", AdapterChoice::vga(), 1, true, ZIRLEP3_SCREEN_OK, kExitBreak, 640, 480, ""},
      {"no such monitor", AdapterChoice::vga(), 2, false, ZIRLEP3_SCREEN_NO_SUCH_MONITOR, -1, 0, 0,
       "--display 2: there is no such monitor (1 connected)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const NullRun r = run_on_null(c.choice, c.display, c.break_first);
    EXPECT_EQ(r.opened, c.opened);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.width, c.width);
    EXPECT_EQ(r.height, c.height);
    // Compared only when opening failed; the empty reasons in the other rows are not checked.
    if (c.opened != ZIRLEP3_SCREEN_OK) {
      EXPECT_EQ(r.reason, c.reason);
    }
  }
}

TEST(NullModule, ListsItsOneMonitor) {
  std::atomic<bool> flag{false};
  // The screen is not opened first: listing the monitors works without it.
  ModuleScreen screen(null_module(), AdapterChoice::vga(), 1, false, flag);
  char text[128] = "";
  std::FILE* out = fmemopen(text, sizeof text, "w");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(screen.list_displays(out), ZIRLEP3_SCREEN_OK);
  // The stream is buffered, so the text is certain to be in the array only after closing, which
  // must come before the comparison.
  std::fclose(out);
  EXPECT_STREQ(text, "1  NULL  1024x768 at 0,0\n");
}

}  // namespace
}  // namespace zirlep3
