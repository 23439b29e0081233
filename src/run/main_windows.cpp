// SPDX-License-Identifier: MIT
// The program on Windows: the same options, run sequence and exit statuses as
// elsewhere, with the Windows driver linked in and the console's break events
// in place of signals.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "date/date_line.h"
#include "drivers/png/png_driver.h"
#include "drivers/win32/monitors.h"
#include "drivers/win32/win32_screen.h"
#include "graphics/device.h"
#include "run/options.h"
#include "run/run_sequence.h"
#include "util/printable.h"
#include "util/wide_text.h"

namespace {

using namespace zirlep3;

// Set by the console's Ctrl+C and Ctrl+Break and by the window's break keys;
// acted on where the program next looks: the wait for a key, or the image
// writer between rows. The event wakes a wait at once.
std::atomic<bool> g_break{false};
HANDLE g_wake = nullptr;
// Set once the run is over, so that a console being closed gives the program
// the time to leave nothing behind.
HANDLE g_done = nullptr;

BOOL WINAPI on_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      g_break.store(true);
      if (g_wake) ::SetEvent(g_wake);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // Windows ends the process when this returns; until then the run
      // breaks off as for Ctrl+Break and removes what it had begun.
      g_break.store(true);
      if (g_wake) ::SetEvent(g_wake);
      if (g_done) ::WaitForSingleObject(g_done, 4000);
      return TRUE;
    default:
      return FALSE;
  }
}

int run_to_file(const Options& o, const Clock& clock) {
  png::PngDriver driver(adapter_for(o.adapter), o.output, &g_break);
  Device device(driver);
  DateStrings date;
  const int status = run_sequence(device, nullptr, date, clock, stderr);
  if (status != kExitOk) return status;
  // A break that arrives after the file is complete has nothing left to stop.
  if (driver.written()) return kExitOk;
  if (g_break.load()) {
    std::fprintf(stderr, "zirlep3: interrupted; %s was not written\n", quote(o.output).c_str());
    return kExitBreak;
  }
  std::fprintf(stderr, "zirlep3: %s\n", driver.error().c_str());
  return kExitNoGraphics;
}

int usage_error(const std::string& message) {
  std::fprintf(stderr, "zirlep3: %s (see --help)\n", message.c_str());
  return kExitUsage;
}

int run_on_screen(const Options& o, const Clock& clock) {
  if (o.restore_console) return usage_error("--restore-console gives a Linux console back; Windows has none");
  if (o.screen == ScreenChoice::Console)
    return usage_error("--screen console needs a Linux console; on Windows the picture is on the desktop");
  if (o.list_displays) {
    win32::list_monitors(stdout, o.verbose);
    return finish_standard_output(stdout, stderr);
  }
  win32::Request request;
  request.adapter = o.adapter;
  request.display = o.display;
  request.window = o.window;
  // Windows states every rate in whole hertz (59.94 as 59), so a rate with decimals names no mode there.
  if (o.mode && o.mode->refresh_mhz % 1000 != 0)
    return usage_error("--mode: Windows lists refresh rates in whole hertz; give HZ as a whole number");
  if (o.mode) request.mode = win32::DisplayMode{o.mode->width, o.mode->height, o.mode->refresh_mhz / 1000};
  request.break_flag = &g_break;
  request.wake = g_wake;
  win32::Win32Screen screen(request);
  // Without a monitor the run goes on and fails in InitGraph with its own two lines.
  if (const win32::Status opened = screen.open();
      opened == win32::Status::NoSuchMonitor || opened == win32::Status::NoSuchMode)
    return usage_error(screen.reason());
  Device device(screen);
  DateStrings date;
  const int status = run_sequence(device, &screen, date, clock, stderr);
  if (status == kExitBreak) {
    // A break leaves graphics open; Windows gives the screen (and a mode that
    // was set) back as the process ends.
    std::fflush(nullptr);
    std::_Exit(kExitBreak);
  }
  // A screen that stopped once it was open always says why, in one line.
  if (screen.stopped() != win32::Status::Ok) {
    if (!screen.reason().empty()) std::fprintf(stderr, "zirlep3: %s\n", screen.reason().c_str());
    return kExitNoGraphics;
  }
  if (status == kExitNoGraphics && o.verbose && !screen.reason().empty())
    std::fprintf(stderr, "zirlep3: %s\n", screen.reason().c_str());
  return status;
}

int run(const std::vector<std::string>& args) {
  const ParseResult parsed = parse_options(args, stdout, stderr);
  if (parsed.exit_status >= 0) return parsed.exit_status;
  const Options& o = parsed.options;
  const RunClock clock(o.date);
  try {
    if (!o.output.empty()) return run_to_file(o, clock.get());
    return run_on_screen(o, clock.get());
  } catch (const std::bad_alloc&) {
    std::fputs(out_of_memory_line(o.adapter).c_str(), stderr);
    return kExitNoGraphics;
  }
}

}  // namespace

// The arguments come as Windows holds them, in UTF-16, whatever the code
// page, and go on as UTF-8 like every other string of the program.
int wmain(int argc, wchar_t** argv) {
  // The DLLs that Windows' own libraries load later (GDI's, the window's
  // theme) come from System32 alone, never from the folder the .exe was
  // started from, where a download's neighbours lie.
  ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  // First of all, so a break is never lost, whenever it comes.
  g_wake = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ::SetConsoleCtrlHandler(on_console_event, TRUE);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(narrow(argv[i]));
  const int status = run(args);
  std::fflush(nullptr);
  if (g_done) ::SetEvent(g_done);
  return status;
}
