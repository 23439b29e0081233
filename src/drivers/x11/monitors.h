// SPDX-License-Identifier: MIT
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace zirlep3::x11 {

// A monitor as the X server's RandR extension describes it: an output that
// shows part of the screen.
struct Monitor {
  std::string name;  // the monitor's own name with its size in inches, else the output's
  int x = 0, y = 0;  // its place on the screen
  int width = 0, height = 0;
  int refresh_mhz = 0;  // 0 where the mode tells no timing (Xvfb)
};

// The monitors of the connection `display` (a Display*), the primary one
// first, then the others in the server's order; a server without RandR 1.2
// has one monitor, its screen. `names` asks for the names too, which take a
// round trip for each output more.
std::vector<Monitor> find_monitors(void* display, bool names);

// The lines of --list-displays: number, name, size, rate where known, place.
void print_monitors(const std::vector<Monitor>& monitors, std::FILE* out);

}  // namespace zirlep3::x11
