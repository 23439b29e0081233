// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace zirlep3::x11 {

// What came of asking the displays the environment names whether they answer.
enum class Answer {
  kAnswered,  // each answered, or refused at once (SDL then says why)
  kSilent,    // one did not answer in time: `silent` names it
  kBreak,     // a break came first
};

// Asks a display of another kind (a Wayland compositor) in the asking
// process; its answer is two bits of the caller's meaning.
using AskOther = unsigned (*)();

// Connects to the X server that DISPLAY names (when `x11`) and asks the
// other display (when `other` is given, its answer in `other_answer`), while
// this process sleeps until they are done, `timeout_ms` has passed, or
// `break_requested` says so after a signal. A display that never answers
// would otherwise hold the start for ever, where no signal can end it. An X
// server on this machine is asked by the start of a connection to its
// socket; one elsewhere, and the other display, in a process of their own,
// as the libraries ask them, which is killed when left waiting. `silent`
// names the one that did not answer: "DISPLAY", or "other".
Answer await_displays(bool x11, AskOther other, unsigned& other_answer, int timeout_ms,
                      bool (*break_requested)(void*), void* context, std::string& silent);

}  // namespace zirlep3::x11
