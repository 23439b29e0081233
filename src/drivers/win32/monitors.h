// SPDX-License-Identifier: MIT
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace zirlep3::win32 {

// One monitor of the desktop as Windows describes it. Sizes are the monitor's
// own pixels: the process is per-monitor DPI aware (its manifest says so).
struct Monitor {
  std::wstring device;  // "\\.\DISPLAY1": what a mode is set on
  std::string name;     // the monitor's model as its driver names it
  RECT area{};          // on the desktop
  RECT usable{};        // less the taskbar
  int refresh_hz = 0;   // 0 where Windows does not say
  bool primary = false;
};

struct DisplayMode {
  int width = 0;
  int height = 0;
  int refresh_hz = 0;
};

// The monitors, numbered as --display counts them: the primary monitor first,
// the others in the order Windows gives them.
std::vector<Monitor> monitors();

// The modes the monitor's driver lists, each size and rate once, in its order.
std::vector<DisplayMode> modes_of(const Monitor& monitor);
// WxH, or WxH@HZ when the rate is known.
std::string mode_name(const DisplayMode& mode);
// The listed mode that matches; a rate of 0 takes the monitor's current
// rate where it has that size, else the highest. False when none does.
bool find_mode(const Monitor& monitor, const DisplayMode& wish, DisplayMode& found);

// Prints one line per monitor; with `every_mode` each mode it lists too.
void list_monitors(std::FILE* out, bool every_mode);

}  // namespace zirlep3::win32
