// SPDX-License-Identifier: MIT
#include "drivers/sdl/display_answer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <chrono>

#include "drivers/sdl/event_wait.h"
#include "drivers/sdl/wayland_probe.h"

namespace zirlep3::sdl {

namespace {

// What the asking process writes, a byte for each display as it answers.
constexpr unsigned char kX11Answered = 0x80;
constexpr unsigned char kWaylandAnswered = 0x40;  // | 1 connected, | 2 with a seat

void say(int fd, unsigned char what) { [[maybe_unused]] const ssize_t n = ::write(fd, &what, 1); }

// In the asking process: never returns.
[[noreturn]] void ask(bool x11, bool wayland, int fd) {
  if (wayland) {
    const WaylandInfo compositor = ask_wayland(false);
    say(fd, static_cast<unsigned char>(kWaylandAnswered | (compositor.connected ? 1 : 0) | (compositor.seat ? 2 : 0)));
  }
  // Any answer will do, a refusal too: SDL says what it was.
  if (x11) {
    xcb_disconnect(xcb_connect(nullptr, nullptr));
    say(fd, kX11Answered);
  }
  ::_exit(0);
}

}  // namespace

Answer await_displays(bool x11, bool wayland, WaylandInfo& compositor, int timeout_ms, bool (*break_requested)(void*),
                      void* context, std::string& silent) {
  if (!x11 && !wayland) return Answer::kAnswered;
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) return Answer::kAnswered;  // then asked as SDL starts
  // A process of its own, not a thread: a thread left waiting on a silent
  // display could not be ended, and glibc takes locks in every stdio call of
  // a process that once had two threads (Xlib then reads its compose table
  // 5 ms slower).
  const SignalsHeld held;  // in both processes, so a signal comes to this one's wait below
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return Answer::kAnswered;
  }
  if (pid == 0) {
    ::close(pipe_fds[0]);
    ask(x11, wayland, pipe_fds[1]);
  }
  ::close(pipe_fds[1]);
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  bool x11_done = !x11, wayland_done = !wayland;
  Answer answer = Answer::kAnswered;
  while (!(x11_done && wayland_done)) {
    unsigned char what = 0;
    const ssize_t n = ::read(pipe_fds[0], &what, 1);
    if (n == 1) {
      if (what == kX11Answered) x11_done = true;
      if ((what & ~3) == kWaylandAnswered) {
        wayland_done = true;
        compositor.connected = (what & 1) != 0;
        compositor.seat = (what & 2) != 0;
      }
      continue;
    }
    if (n == 0) break;  // the asking process ended early: SDL will say why
    if (break_requested(context)) {
      answer = Answer::kBreak;
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      answer = Answer::kSilent;
      silent = wayland_done ? "DISPLAY" : "WAYLAND_DISPLAY";
      break;
    }
    held.wait(pipe_fds[0], static_cast<int>(left));
  }
  ::close(pipe_fds[0]);
  if (answer != Answer::kAnswered) ::kill(pid, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  return answer;
}

}  // namespace zirlep3::sdl
