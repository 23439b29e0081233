// SPDX-License-Identifier: MIT
#pragma once

namespace zirlep3::x11 {

// What the run says when the display went away under it.
inline constexpr const char* kDisplayLost = "the display was lost";

// How a lost X connection ends.
enum class OnLoss {
  // The program's own line, then Xlib ends the process with status 1: for
  // connections that another library opened and would go on using.
  kExit,
  // Noted for x11_failure(), nothing printed: for a connection of the
  // module's own, which keep_after_loss() was called on.
  kNote,
};

// Takes over Xlib's handlers of a lost connection and of refused requests,
// whose defaults print lines of their own and end the process: a refused
// request (a window destroyed by another client) is noted for x11_failure(),
// and a lost connection ends as `on_loss` says. Call before the connections
// are opened.
void watch_x11(OnLoss on_loss);
// Gives Xlib back its own handlers; after the connections are closed.
void unwatch_x11();
// Why the X server refused a request, or that the connection was lost, since
// watch_x11(), or nullptr.
const char* x11_failure();

// Lets the process go on after the connection `display` (a Display*) is
// lost: Xlib then answers every call on it without sending anything
// (libX11 1.8's exit handler), and x11_failure() says the display was lost.
void keep_after_loss(void* display);

}  // namespace zirlep3::x11
