// SPDX-License-Identifier: MIT
#pragma once

#include <signal.h>

struct SDL_Window;

namespace zirlep3::sdl {

// The file descriptor of the display connection under `window`, X11 or
// Wayland; -1 when there is none to be had.
int display_fd(SDL_Window* window);

// Holds back every signal the process catches while it lives, so that a
// break flag set by a handler can be looked at and the wait begun with no
// signal slipping in between: wait() lets them through only while it sleeps
// (ppoll), and a handler that runs then ends the sleep.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

  // Sleeps until `fd` has something to read (or is closed or fails), a
  // signal's handler has run, or `timeout_ms` (-1: none) has passed.
  void wait(int fd, int timeout_ms = -1) const;
  // The signal mask to sleep with: what it was before.
  const sigset_t& previous() const { return previous_; }

 private:
  sigset_t previous_;
};

}  // namespace zirlep3::sdl
