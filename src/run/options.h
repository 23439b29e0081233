// SPDX-License-Identifier: MIT
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "date/calendar.h"
#include "graphics/modes.h"

namespace zirlep3 {

// Which screen driver shows the picture (--screen). Auto takes the desktop
// when WAYLAND_DISPLAY or DISPLAY is set and the console otherwise.
enum class ScreenChoice { Auto, Desktop, Console };

// A mode the monitor lists (--mode WxH[@HZ]); only the console can set one.
struct ModeRequest {
  int width = 0;
  int height = 0;
  int refresh_mhz = 0;  // in millihertz; 0: any refresh rate the monitor lists for this size
};

struct Options {
  std::string output;  // empty: the screen
  std::optional<CalendarDate> date;
  AdapterChoice adapter;  // --adapter, --size WIDTHxHEIGHT, --size native; --mode WxH draws at WxH too
  ScreenChoice screen = ScreenChoice::Auto;
  std::optional<ModeRequest> mode;
  bool window = false;
  int display = 1;
  bool list_displays = false;
  bool verbose = false;  // a failure to open graphics also says why
  bool restore_console = false;  // give the console's VT back and exit
};

struct ParseResult {
  Options options;
  // -1: go on and run; otherwise exit with this status (after --help, --version or an error).
  int exit_status = -1;
};

// Parses the command line (the arguments after the program's name). Help and
// version go to `out`; an error is one line on `err` that names the problem
// and points to --help.
ParseResult parse_options(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

// Flushes what was written to `out` (help, version, the list of monitors):
// kExitOk, or one line on `err` and kExitNoGraphics when it could not be written.
int finish_standard_output(std::FILE* out, std::FILE* err);

}  // namespace zirlep3
