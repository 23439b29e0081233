// SPDX-License-Identifier: MIT
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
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
  std::string_view out;  // for standard output: the help or the version text
  std::string err;       // for standard error: the one line of an error, newline and all
};

// Parses the command line (the arguments after the program's name) and writes
// nothing: the text for standard output and the error line are in the result.
// An error names the problem and points to --help. `out_is_terminal` says
// whether standard output is a terminal, where no PNG picture is written.
ParseResult read_options(const std::vector<std::string>& args, bool out_is_terminal);

// The same, and writes: help and version to `out` (the status then says
// whether they were written), an error to `err`.
ParseResult parse_options(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

// Flushes what was written to `out` (help, version, the list of monitors):
// kExitOk, or one line on `err` and kExitNoGraphics when it could not be written.
int finish_standard_output(std::FILE* out, std::FILE* err);

}  // namespace zirlep3
