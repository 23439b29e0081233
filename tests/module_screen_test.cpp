// SPDX-License-Identifier: MIT
// The program's side of the screen module: what the device and the run
// sequence see through a table of entry points, and the checks of a table.
#include "run/module_screen.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "graphics/graphics.h"
#include "run/screen_loader.h"

namespace zirlep3 {
namespace {

// A module's state as the entry points below keep it; one at a time.
struct Recorded {
  // A copy of what open was handed. The later entry points reach the reason buffer, the context
  // and the callbacks through it, so open must have run before they are used.
  zirlep3_screen_request request{};
  // A test sets these results after clearing g, and the entry points return them as they stand.
  // With none set, every step succeeds and a wait ends with a line.
  int open_status = ZIRLEP3_SCREEN_OK;
  int read_result = ZIRLEP3_SCREEN_LINE;
  int attach_result = ZIRLEP3_SCREEN_OK;
  int show_result = ZIRLEP3_SCREEN_OK;
  zirlep3_screen_frame frame{};
  int attaches = 0;
  int calls = 0;  // of attach, show, release, ReadLn and KeyPressed
} g;

// The address of a static gives a handle that is not null and stays valid. Nothing here looks
// behind it: the entry points leave their handle parameter unnamed and keep their state in g.
zirlep3_screen* fake_handle() {
  static int token;
  return reinterpret_cast<zirlep3_screen*>(&token);
}

// Writes into the buffer the request brought, cut to its size and terminated by snprintf. It works
// only once open has stored the request in g.
void say(const char* reason) { std::snprintf(g.request.reason, g.request.reason_size, "%s", reason); }

// The initialisers go by position, so they must keep the order of the struct's fields. The lambdas
// capture nothing, which is what lets them become plain function pointers and why their state is
// global.
const zirlep3_screen_entry_points kTable{
    ZIRLEP3_SCREEN_VERSION,
    sizeof(zirlep3_screen_entry_points),
    sizeof(zirlep3_screen_request),
    sizeof(zirlep3_screen_frame),
    sizeof(zirlep3_screen_monitor),
    [](const zirlep3_screen_request*, FILE*) -> int { return ZIRLEP3_SCREEN_OK; },
    [](const zirlep3_screen_request* request, zirlep3_screen_monitor* monitor, int* status) -> zirlep3_screen* {
      // Comes before anything else because say(), called below when opening fails, writes through
      // this copy.
      g.request = *request;
      *status = g.open_status;
      *monitor = {1366, 768};
      // The status and the monitor are filled in either way, but a handle is returned only with
      // OK.
      if (g.open_status == ZIRLEP3_SCREEN_OK) return fake_handle();
      say("no display here");
      return nullptr;
    },
    [](zirlep3_screen*, const zirlep3_screen_frame* frame) -> int {
      // This copies the frame's fields but not its pixels, so a test can compare the pointer with
      // the surface's own storage.
      g.frame = *frame;
      ++g.attaches;
      ++g.calls;
      // The reason is written before the failing result is returned, so it is already there when
      // the caller sees the code.
      if (g.attach_result != ZIRLEP3_SCREEN_OK) say("the mode could not be shown");
      return g.attach_result;
    },
    [](zirlep3_screen*) -> int {
      ++g.calls;
      if (g.show_result != ZIRLEP3_SCREEN_OK) say("the picture could not be shown");
      return g.show_result;
    },
    [](zirlep3_screen*) { ++g.calls; },
    [](zirlep3_screen*) {
      ++g.calls;
      if (g.read_result == ZIRLEP3_SCREEN_LOST) say("the display was lost");
      if (g.read_result == ZIRLEP3_SCREEN_FAILED) say("the X server refused a request");
      // A break is reported twice: through the request's callback, which is how the test's flag
      // gets set, and as the result of the wait.
      if (g.read_result == ZIRLEP3_SCREEN_BREAK) g.request.request_break(g.request.context);
      return g.read_result;
    },
    [](zirlep3_screen*) {
      // No key is ever waiting, but the call is counted, so a test can tell an answer given
      // without the module from this one.
      ++g.calls;
      return 0;
    },
    [](zirlep3_screen*) {},
    nullptr,  // no console to give back
};

// The flag is set after open and the same callback then answers 1 instead of 0, so the request
// must lead to the live flag and not to its value at opening.
TEST(ModuleScreen, TheRequestCarriesTheMonitorTheWindowAndTheBreakFlag) {
  g = {};
  std::atomic<bool> flag{false};
  ModuleScreen screen(kTable, AdapterChoice::native(), 2, true, flag);
  ASSERT_EQ(screen.open(), ZIRLEP3_SCREEN_OK);
  EXPECT_EQ(g.request.display, 2);
  EXPECT_EQ(g.request.window, 1);
  EXPECT_EQ(g.request.native, 1);
  EXPECT_EQ(g.request.break_requested(g.request.context), 0);
  flag = true;
  EXPECT_EQ(g.request.break_requested(g.request.context), 1);
}

// The fake monitor is 1366x768 and only the native choice takes that size; vga stays 640x480, ega
// 640x350, and the sized choice keeps its own 300x200.
TEST(ModuleScreen, TheProgramBuildsTheAdapterFromTheMonitorsSize) {
  struct Case {
    AdapterChoice choice;
    int width, height;
  } cases[] = {{AdapterChoice::native(), 1366, 768}, {AdapterChoice::vga(), 640, 480},
               {AdapterChoice::ega(), 640, 350}, {AdapterChoice::sized(300, 200), 300, 200}};
  for (const Case& c : cases) {
    g = {};
    std::atomic<bool> flag{false};
    ModuleScreen screen(kTable, c.choice, 1, false, flag);
    ASSERT_EQ(screen.open(), ZIRLEP3_SCREEN_OK);
    AdapterInfo adapter;
    ASSERT_EQ(screen.detect(adapter), grOk);
    const ModeInfo* mode = adapter.find_mode(adapter.default_mode);
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->width, c.width);
    EXPECT_EQ(mode->height, c.height);
    Surface surface(mode->width, mode->height);
    screen.attach(surface, *mode);
    // The module is given the surface's own pixels, not a copy, so the surface has to outlive its
    // use as a frame.
    EXPECT_EQ(g.frame.pixels, surface.pixels.data());
    EXPECT_EQ(g.frame.width, c.width);
    EXPECT_EQ(g.frame.aspect, mode->aspect);
  }
}

TEST(ModuleScreen, WithoutADisplayNothingIsDetectedAndTheReasonIsKept) {
  g = {};
  g.open_status = ZIRLEP3_SCREEN_NO_DISPLAY;
  std::atomic<bool> flag{false};
  ModuleScreen screen(kTable, AdapterChoice::vga(), 1, false, flag);
  EXPECT_EQ(screen.open(), ZIRLEP3_SCREEN_NO_DISPLAY);
  AdapterInfo adapter;
  EXPECT_EQ(screen.detect(adapter), grNotDetected);
  EXPECT_STREQ(screen.reason(), "no display here");
  Surface surface(4, 4);
  screen.attach(surface, ModeInfo{2, 4, 4, 10000, 16});
  // The attach above must end inside ModuleScreen: with no open display, the table's entry is not
  // called.
  EXPECT_EQ(g.attaches, 0);
}

// A line and a break are ordinary answers and leave stopped() at OK. Any other result reads as
// Failed and is kept as it came: 42 gives stopped() 42, with an empty reason because the fake
// wrote none.
TEST(ModuleScreen, TheWaitsAnswersAreTheConsoles) {
  struct Case {
    int result;
    Console::Read read;
    bool flag_set;
    int stopped;
    const char* reason;
  } cases[] = {{ZIRLEP3_SCREEN_LINE, Console::Read::Line, false, ZIRLEP3_SCREEN_OK, ""},
               {ZIRLEP3_SCREEN_BREAK, Console::Read::Break, true, ZIRLEP3_SCREEN_OK, ""},
               {ZIRLEP3_SCREEN_LOST, Console::Read::Failed, false, ZIRLEP3_SCREEN_LOST, "the display was lost"},
               {ZIRLEP3_SCREEN_FAILED, Console::Read::Failed, false, ZIRLEP3_SCREEN_FAILED,
                "the X server refused a request"},
               // An answer of a later version is no line.
               {42, Console::Read::Failed, false, 42, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    g = {};
    g.read_result = c.result;
    std::atomic<bool> flag{false};
    ModuleScreen screen(kTable, AdapterChoice::vga(), 1, false, flag);
    ASSERT_EQ(screen.open(), ZIRLEP3_SCREEN_OK);
    EXPECT_EQ(screen.ReadLn(), c.read);
    EXPECT_EQ(flag.load(), c.flag_set);
    EXPECT_EQ(screen.stopped(), c.stopped);
    EXPECT_STREQ(screen.reason(), c.reason);
  }
}

// A mode the module cannot take, or a frame it cannot show, stops the screen:
// the device hears of the first as a result code, and nothing reaches the
// module after either.
TEST(ModuleScreen, AFailureStopsTheScreen) {
  struct Case {
    const char* name;
    int attach_result, show_result;
    std::int16_t attached;
    int stopped;
  } cases[] = {
      {"a mode refused", ZIRLEP3_SCREEN_FAILED, ZIRLEP3_SCREEN_OK, grError, ZIRLEP3_SCREEN_FAILED},
      {"the display lost at a mode", ZIRLEP3_SCREEN_LOST, ZIRLEP3_SCREEN_OK, grError, ZIRLEP3_SCREEN_LOST},
      {"a frame not shown", ZIRLEP3_SCREEN_OK, ZIRLEP3_SCREEN_FAILED, grOk, ZIRLEP3_SCREEN_FAILED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g = {};
    g.attach_result = c.attach_result;
    g.show_result = c.show_result;
    std::atomic<bool> flag{false};
    ModuleScreen screen(kTable, AdapterChoice::vga(), 1, false, flag);
    ASSERT_EQ(screen.open(), ZIRLEP3_SCREEN_OK);
    Surface surface(640, 480);
    EXPECT_EQ(screen.attach(surface, ModeInfo{2, 640, 480, 10000, 16}), c.attached);
    // Returns nothing to check, so a frame that fails shows only in stopped(). In the rows where
    // attach failed, the screen has stopped already and the earlier status must remain.
    screen.show();
    EXPECT_EQ(screen.stopped(), c.stopped);
    // Taken after the failure. The fake counts each of the four calls below, so an unchanged count
    // proves that none got through; KeyPressed's false alone would not, as the fake answers 0 as
    // well.
    const int calls = g.calls;
    EXPECT_EQ(screen.ReadLn(), Console::Read::Failed);
    EXPECT_FALSE(screen.KeyPressed());
    screen.release();
    EXPECT_EQ(screen.attach(surface, ModeInfo{2, 640, 480, 10000, 16}), grError);
    EXPECT_EQ(g.calls, calls);
  }
}

// A missing monitor ends with 2 and a break with 255. An answer the program does not know, such as
// 42, ends with 1 like the other failures.
TEST(ModuleScreen, EachAnswerOfTheModuleEndsTheRunWithItsStatus) {
  struct Case {
    int answer, status;
  } cases[] = {{ZIRLEP3_SCREEN_OK, 0},      {ZIRLEP3_SCREEN_NO_DISPLAY, 1}, {ZIRLEP3_SCREEN_NO_SUCH_MONITOR, 2},
               {ZIRLEP3_SCREEN_FAILED, 1},  {ZIRLEP3_SCREEN_LOST, 1},       {ZIRLEP3_SCREEN_BREAK, 255},
               {42, 1}};
  for (const Case& c : cases) EXPECT_EQ(exit_status_for_screen(c.answer), c.status) << c.answer;
}

// The libraries' lines reach the program only when it asks for them.
TEST(ModuleScreen, TheLibrariesLogIsOnlyAskedForWhenVerbose) {
  for (const bool verbose : {false, true}) {
    g = {};
    std::atomic<bool> flag{false};
    ModuleScreen screen(kTable, AdapterChoice::vga(), 1, false, flag, verbose);
    ASSERT_EQ(screen.open(), ZIRLEP3_SCREEN_OK);
    EXPECT_EQ(g.request.log != nullptr, verbose);
  }
}

TEST(ScreenEntryPoints, ATableOfAnotherVersionOrLayoutIsRefused) {
  // An empty string means the table is accepted. The null last entry of kTable passes, so that
  // entry is optional, while a null ReadLn is refused below.
  EXPECT_EQ(check_entry_points(&kTable), "");
  EXPECT_NE(check_entry_points(nullptr), "");
  struct Case {
    const char* words;
    void (*change)(zirlep3_screen_entry_points&);
  } cases[] = {
      {"version 1 of", [](zirlep3_screen_entry_points& t) { t.version = 1; }},
      {"entry point table is", [](zirlep3_screen_entry_points& t) { t.entry_points_size -= 8; }},
      {"request is", [](zirlep3_screen_entry_points& t) { t.request_size += 4; }},
      {"frame is", [](zirlep3_screen_entry_points& t) { t.frame_size = 0; }},
      {"monitor is", [](zirlep3_screen_entry_points& t) { t.monitor_size = 4; }},
      {"missing", [](zirlep3_screen_entry_points& t) { t.ReadLn = nullptr; }},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so exactly one field is wrong and the words looked for must come
    // from that check.
    zirlep3_screen_entry_points table = kTable;
    c.change(table);
    const std::string why = check_entry_points(&table);
    EXPECT_NE(why.find(c.words), std::string::npos) << why;
  }
}

}  // namespace
}  // namespace zirlep3
