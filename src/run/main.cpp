// SPDX-License-Identifier: MIT
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "date/date_line.h"
#include "graphics/device.h"
#include "run/module_png.h"
#include "run/module_screen.h"
#include "run/options.h"
#include "run/run_sequence.h"
#include "run/screen_loader.h"
#include "util/printable.h"

namespace {

using namespace zirlep3;

// Set by SIGINT and SIGTERM; acted on where the program next looks: the
// console's key read, or the image writer between rows.
std::atomic<bool> g_break{false};

extern "C" void on_break_signal(int) { g_break.store(true); }

void install_break_handlers() {
  struct sigaction action {};
  action.sa_handler = on_break_signal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int run_to_file(const Options& o, const Clock& clock) {
  std::string error;
  const zirlep3_png_entry_points* module = load_png_module(error);
  if (!module) {
    std::fprintf(stderr, "zirlep3: %s; %s was not written\n", error.c_str(), quote(o.output).c_str());
    return kExitNoGraphics;
  }
  ModulePng driver(*module, adapter_for(o.adapter), o.output, g_break);
  Device device(driver);
  DateStrings date;
  const int status = run_sequence(device, nullptr, date, clock, stderr);
  if (status != kExitOk) return status;
  // A break that arrives after the file is complete has nothing left to stop.
  if (driver.written()) return kExitOk;
  if (g_break.load()) {
    const std::string what = o.output == "-" ? "standard output" : quote(o.output);
    std::fprintf(stderr, "zirlep3: interrupted; %s was not written\n", what.c_str());
    return kExitBreak;
  }
  std::fprintf(stderr, "zirlep3: %s\n", driver.error().c_str());
  return kExitNoGraphics;
}

// The two lines of graphics that cannot be opened; with --verbose, why. A
// reason may hold what a library or the display server said, so this and
// every screen's reason below is printed as one line of what it shows.
int graphics_error(const Options& o, const char* reason) {
  write_graphics_error(stderr);
  if (o.verbose && reason && *reason) std::fprintf(stderr, "zirlep3: %s\n", printable(reason).c_str());
  return kExitNoGraphics;
}

bool is_set(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// The bare console when asked for, or by default where there is no desktop
// (neither WAYLAND_DISPLAY nor DISPLAY), as --help says; without a DRM device
// there, graphics cannot be opened. A window is the desktop's alone.
bool use_console(const Options& o) {
  if (o.screen != ScreenChoice::Auto) return o.screen == ScreenChoice::Console;
  return !(o.window || is_set("WAYLAND_DISPLAY") || is_set("DISPLAY"));
}

// The desktop's module: X11's where the display is an X server alone
// (DISPLAY set, WAYLAND_DISPLAY not), SDL's on Wayland and wherever neither
// is set (it says why there is no display).
const char* desktop_module() { return is_set("DISPLAY") && !is_set("WAYLAND_DISPLAY") ? kX11Module : kSdlModule; }

int usage_error(const char* message) {
  std::fprintf(stderr, "zirlep3: %s (see --help)\n", message);
  return kExitUsage;
}

// --restore-console: the console module puts the VT back as it was before a
// program that could not (see the man page's BUGS).
int restore_console(const Options& o) {
  std::string error;
  const zirlep3_screen_entry_points* module = load_screen_module(kKmsModule, error);
  if (module) {
    ModuleScreen screen(*module, o.adapter, o.display, o.window, g_break, o.verbose);
    if (screen.restore_console() == ZIRLEP3_SCREEN_OK) return kExitOk;
    error = screen.reason();
  }
  std::fprintf(stderr, "zirlep3: --restore-console: %s\n", error.c_str());
  return kExitNoGraphics;
}

int run_on_screen(const Options& o, const Clock& clock) {
  const bool console = use_console(o);
  if (console && o.window) return usage_error("--window needs the desktop; the console has no windows");
  if (!console && o.mode) return usage_error("--mode needs the console; the desktop does not set modes");
  std::string error;
  const zirlep3_screen_entry_points* module = load_screen_module(console ? kKmsModule : desktop_module(), error);
  if (!module) {
    // Without its driver the screen cannot be opened, as when there is no display.
    if (!o.list_displays) return graphics_error(o, error.c_str());
    std::fprintf(stderr, "zirlep3: --list-displays: %s\n", printable(error).c_str());
    return kExitNoGraphics;
  }
  ModuleScreen screen(*module, o.adapter, o.display, o.window, g_break, o.verbose);
  if (o.mode) screen.ask_mode(o.mode->width, o.mode->height, o.mode->refresh_mhz);
  if (o.list_displays) {
    const int listed = screen.list_displays(stdout, o.verbose);
    if (listed == ZIRLEP3_SCREEN_OK) return finish_standard_output(stdout, stderr);
    if (listed == ZIRLEP3_SCREEN_BREAK) return kExitBreak;
    std::fprintf(stderr, "zirlep3: --list-displays: %s\n", printable(screen.reason()).c_str());
    return kExitNoGraphics;
  }
  // Without a display the run goes on and fails in InitGraph with its own two lines.
  const int opened = screen.open();
  if (opened == ZIRLEP3_SCREEN_NO_SUCH_MONITOR || opened == ZIRLEP3_SCREEN_NO_SUCH_MODE)
    return usage_error(printable(screen.reason()).c_str());
  // A break while the display was being opened (one that did not answer).
  if (opened == ZIRLEP3_SCREEN_BREAK) return kExitBreak;
  Device device(screen);
  DateStrings date;
  const int status = run_sequence(device, &screen, date, clock, stderr);
  if (status == kExitBreak) {
    // A break leaves graphics open; the screen is given back as the process ends.
    std::fflush(nullptr);
    std::_Exit(kExitBreak);
  }
  // A screen that stopped once it was open (a mode it could not take, a frame
  // it could not show, the display lost) always says why, in one line.
  if (const int stopped = screen.stopped(); stopped != ZIRLEP3_SCREEN_OK) {
    if (*screen.reason()) std::fprintf(stderr, "zirlep3: %s\n", printable(screen.reason()).c_str());
    return exit_status_for_screen(stopped);
  }
  // Otherwise run_sequence has written its two lines.
  if (status == kExitNoGraphics && o.verbose && *screen.reason())
    std::fprintf(stderr, "zirlep3: %s\n", printable(screen.reason()).c_str());
  return status;
}

// The one line for a picture that does not fit in memory. The surface is
// allocated by the device, on this side of the screen module, so a failed
// allocation arrives here for the file and the screen alike.
int out_of_memory(const Options& o) {
  std::fputs(out_of_memory_line(o.adapter).c_str(), stderr);
  return kExitNoGraphics;
}

}  // namespace

int main(int argc, char** argv) {
  // First of all, so a break is never lost, whenever it comes.
  install_break_handlers();
  // A closed pipe is a failed write like a full disk: one line and status 1,
  // as for any output that was not written, instead of a silent death.
  std::signal(SIGPIPE, SIG_IGN);
  // So is a file past the size limit (`ulimit -f`): "File too large".
  std::signal(SIGXFSZ, SIG_IGN);
  const std::vector<std::string> args(argv + 1, argv + argc);
  const ParseResult parsed = parse_options(args, stdout, stderr);
  if (parsed.exit_status >= 0) return parsed.exit_status;
  const Options& o = parsed.options;

  const RunClock clock(o.date);

  try {
    if (o.restore_console) return restore_console(o);
    if (!o.output.empty()) return run_to_file(o, clock.get());
    return run_on_screen(o, clock.get());
  } catch (const std::bad_alloc&) {
    return out_of_memory(o);
  }
}
