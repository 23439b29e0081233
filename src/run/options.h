// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "date/calendar.h"
#include "graphics/modes.h"

namespace zirlep3 {

struct Options {
  enum class Adapter { Vga, Ega };
  std::string output;  // empty: the screen
  std::optional<CalendarDate> date;
  Adapter adapter = Adapter::Vga;
  bool sized = false;   // --size WIDTHxHEIGHT
  bool native = false;  // --size native
  int width = 0;
  int height = 0;
  bool window = false;
  int display = 1;
  bool list_displays = false;
};

struct ParseResult {
  Options options;
  // -1: go on and run; otherwise exit with this status (after --help, --version or an error).
  int exit_status = -1;
};

// Parses the command line. Help and version go to `out`; an error is one line
// on `err` that names the problem and points to --help.
ParseResult parse_options(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

// The adapter that --adapter or --size WIDTHxHEIGHT asks for (not --size native).
AdapterInfo adapter_for(const Options& o);

}  // namespace zirlep3
