// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace zirlep3::sdl {

struct WaylandInfo;

// What came of asking the displays the environment names whether they answer.
enum class Answer {
  kAnswered,  // each answered, or refused at once (SDL then says why)
  kSilent,    // one did not answer in time: `silent` names it
  kBreak,     // a break came first
};

// Connects to the X server (when `x11`) and asks the Wayland compositor
// (when `wayland`, filling the seat and connection of `compositor` as
// ask_wayland does) in a process of their own, while this one sleeps until
// they are done, `timeout_ms` has passed, or `break_requested` says so after
// a signal. A display that never answers would otherwise hold the start for
// ever, where no signal can end it. A process left waiting is killed.
Answer await_displays(bool x11, bool wayland, WaylandInfo& compositor, int timeout_ms, bool (*break_requested)(void*),
                      void* context, std::string& silent);

}  // namespace zirlep3::sdl
