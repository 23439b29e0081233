// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

namespace zirlep3::sdl {

// A monitor as the Wayland compositor describes it.
struct WaylandOutput {
  std::string make;
  std::string model;
  int x = 0, y = 0;           // in the compositor's space
  int width = 0, height = 0;  // the current mode, in pixels, as the monitor shows it
  int refresh_mhz = 0;
};

struct WaylandInfo {
  bool connected = false;  // the compositor answered
  bool seat = false;       // it offers a seat: a keyboard may come
  std::vector<WaylandOutput> outputs;
};

// Asks the compositor that WAYLAND_DISPLAY names what it offers, on a
// connection of its own that is closed again before this returns: one round
// trip for the seat, a second for the monitors when `outputs` is asked for.
// Nothing is asked (and nothing known) when the compositor handed its socket
// over in WAYLAND_SOCKET, which only one connection may take.
WaylandInfo ask_wayland(bool outputs);

}  // namespace zirlep3::sdl
