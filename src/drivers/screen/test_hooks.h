// SPDX-License-Identifier: MIT
#pragma once

// The test hooks of the screen modules, compiled in only in the copies of
// the modules the tests build (ZIRLEP3_SCREEN_TEST_HOOKS=1), never in the
// ones that are installed.

#include <csignal>
#include <cstdlib>
#include <cstring>

#ifndef ZIRLEP3_SCREEN_TEST_HOOKS
#define ZIRLEP3_SCREEN_TEST_HOOKS 0
#endif

namespace zirlep3::screen {

// ZIRLEP3_SCREEN_FAIL=CALL:N makes the Nth call of CALL ("attach" or
// "present") fail as the display refusing it would, so the tests can see how
// the run ends then.
inline bool injected_failure([[maybe_unused]] const char* call) {
#if ZIRLEP3_SCREEN_TEST_HOOKS
  static int attaches = 0, presents = 0;
  int& count = std::strcmp(call, "attach") == 0 ? attaches : presents;
  ++count;
  const char* fail = std::getenv("ZIRLEP3_SCREEN_FAIL");
  const std::size_t n = std::strlen(call);
  return fail && std::strncmp(fail, call, n) == 0 && fail[n] == ':' && std::atoi(fail + n + 1) == count;
#else
  return false;
#endif
}

// ZIRLEP3_SCREEN_STOP_BEFORE_CLOSE=1 stops the process (SIGSTOP) with the
// last frame on the screen, so it can be photographed; SIGCONT lets the
// window close.
inline void stop_before_close() {
#if ZIRLEP3_SCREEN_TEST_HOOKS
  if (const char* stop = std::getenv("ZIRLEP3_SCREEN_STOP_BEFORE_CLOSE"); stop && stop[0] == '1') std::raise(SIGSTOP);
#endif
}

}  // namespace zirlep3::screen
