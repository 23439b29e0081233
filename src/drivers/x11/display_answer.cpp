// SPDX-License-Identifier: MIT
#include "drivers/x11/display_answer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "drivers/screen/signals_held.h"

namespace zirlep3::x11 {

namespace {

// What the asking process writes, a byte for each display as it answers.
constexpr unsigned char kX11Answered = 0x80;
constexpr unsigned char kOtherAnswered = 0x40;  // | the other display's two bits

void say(int fd, unsigned char what) { [[maybe_unused]] const ssize_t n = ::write(fd, &what, 1); }

// In the asking process: never returns.
[[noreturn]] void ask(bool x11, AskOther other, int fd) {
  if (other) say(fd, static_cast<unsigned char>(kOtherAnswered | (other() & 3)));
  // Any answer will do, a refusal too: the connection that follows says what it was.
  if (x11) {
    xcb_disconnect(xcb_connect(nullptr, nullptr));
    say(fd, kX11Answered);
  }
  ::_exit(0);
}

using Clock = std::chrono::steady_clock;

int left_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// A connection to the socket of the X server that DISPLAY names on this
// machine, made without waiting (abstract name first, as libxcb tries): the
// socket, -1 when there is none, -2 when DISPLAY names a server elsewhere or
// this one takes no connection now (it is then asked as libxcb asks it).
int connect_local_x11() {
  char* host = nullptr;
  int number = 0, screen = 0;
  if (!xcb_parse_display(nullptr, &host, &number, &screen)) return -1;
  const bool local = !host[0] || std::strcmp(host, "unix") == 0;
  std::free(host);
  if (!local) return -2;
  for (const bool abstract : {true, false}) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const int n = std::snprintf(address.sun_path + (abstract ? 1 : 0), sizeof address.sun_path - 1,
                                "/tmp/.X11-unix/X%d", number);
    const socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + n + (abstract ? 1 : 0));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), size) == 0) return fd;
    const bool busy = errno == EAGAIN;  // the server takes no more connections for now
    ::close(fd);
    if (busy) return -2;
  }
  return -1;
}

// Whether the X server on this machine answers the start of a connection
// (the 12 bytes that open one, without authorisation: a refusal is an
// answer too) before `deadline`; the connection is closed again.
Answer await_local_x11(int fd, Clock::time_point deadline, bool (*break_requested)(void*), void* context) {
  const screen::SignalsHeld held;
  // Byte order, protocol 11.0, no authorisation.
  const unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  std::size_t sent = 0;
  Answer answer = Answer::kAnswered;
  for (;;) {
    if (sent < sizeof setup) {
      const ssize_t n = ::send(fd, setup + sent, sizeof setup - sent, MSG_NOSIGNAL);
      if (n > 0) sent += static_cast<std::size_t>(n);
      if (n < 0 && errno != EAGAIN) break;  // refused: the connection that follows says why
    } else {
      unsigned char first = 0;
      const ssize_t n = ::recv(fd, &first, 1, 0);
      if (n >= 0 || errno != EAGAIN) break;  // an answer, or the server went: the connection that follows says which
    }
    if (break_requested(context)) {
      answer = Answer::kBreak;
      break;
    }
    const int left = left_ms(deadline);
    if (left == 0) {
      answer = Answer::kSilent;
      break;
    }
    pollfd p{fd, static_cast<short>(sent < sizeof setup ? POLLOUT : POLLIN), 0};
    const timespec limit{left / 1000, (left % 1000) * 1000000L};
    ::ppoll(&p, 1, &limit, &held.previous());
  }
  ::close(fd);
  return answer;
}

}  // namespace

Answer await_displays(bool x11, AskOther other, unsigned& other_answer, int timeout_ms,
                      bool (*break_requested)(void*), void* context, std::string& silent) {
  const bool asks_other = other != nullptr;
  if (!x11 && !asks_other) return Answer::kAnswered;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  // The X server on this machine is asked here; one elsewhere, and any
  // other display, in a process of their own, as the libraries ask them.
  if (x11 && !asks_other) {
    if (const int fd = connect_local_x11(); fd >= 0) {
      const Answer answer = await_local_x11(fd, deadline, break_requested, context);
      if (answer == Answer::kSilent) silent = "DISPLAY";
      return answer;
    } else if (fd == -1) {
      return Answer::kAnswered;  // the connection's own try says why there is none
    }
  }
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) return Answer::kAnswered;  // then asked as the connection is made
  // A process of its own, not a thread: a thread left waiting on a silent
  // display could not be ended, and glibc takes locks in every stdio call of
  // a process that once had two threads (Xlib then reads its compose table
  // 5 ms slower).
  const screen::SignalsHeld held;  // in both processes, so a signal comes to this one's wait below
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return Answer::kAnswered;
  }
  if (pid == 0) {
    ::close(pipe_fds[0]);
    ask(x11, other, pipe_fds[1]);
  }
  ::close(pipe_fds[1]);
  bool x11_done = !x11, other_done = !asks_other;
  Answer answer = Answer::kAnswered;
  while (!(x11_done && other_done)) {
    unsigned char what = 0;
    const ssize_t n = ::read(pipe_fds[0], &what, 1);
    if (n == 1) {
      if (what == kX11Answered) x11_done = true;
      if ((what & ~3) == kOtherAnswered) {
        other_done = true;
        other_answer = what & 3u;
      }
      continue;
    }
    if (n == 0) break;  // the asking process ended early: the connection will say why
    if (break_requested(context)) {
      answer = Answer::kBreak;
      break;
    }
    const int left = left_ms(deadline);
    if (left == 0) {
      answer = Answer::kSilent;
      silent = other_done ? "DISPLAY" : "other";
      break;
    }
    held.wait(pipe_fds[0], left);
  }
  ::close(pipe_fds[0]);
  if (answer != Answer::kAnswered) ::kill(pid, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  return answer;
}

}  // namespace zirlep3::x11
