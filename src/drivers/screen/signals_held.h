// SPDX-License-Identifier: MIT
#pragma once

// POSIX only: the screen drivers of Linux include it, the Windows build does not.

#include <poll.h>
#include <pthread.h>
#include <signal.h>

#include <ctime>

namespace zirlep3::screen {

// Holds back every signal the process catches while it lives, so that a
// break flag set by a handler can be looked at and the wait begun with no
// signal slipping in between: wait() lets them through only while it sleeps
// (ppoll), and a handler that runs then ends the sleep.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

  // Sleeps until `fd` has something to read (or is closed or fails), a
  // signal's handler has run, or `timeout_ms` (-1: none) has passed.
  void wait(int fd, int timeout_ms = -1) const {
    pollfd p{fd, POLLIN, 0};
    const timespec limit{timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
    // EINTR is the signal's handler having run: the caller looks at its flag.
    ::ppoll(&p, fd >= 0 ? 1 : 0, timeout_ms >= 0 ? &limit : nullptr, &previous_);
  }
  // The signal mask to sleep with: what it was before.
  const sigset_t& previous() const { return previous_; }

 private:
  sigset_t previous_;
};

}  // namespace zirlep3::screen
