// SPDX-License-Identifier: MIT
#include "drivers/kms/restore_guard.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zirlep3::kms {

namespace {

// What the program tells its guard: all is given back, or the keymap was changed.
constexpr char kDone = 'D';
constexpr char kKeymapBound = 'K';
// How long the guard keeps asking for the terminal when the program was the
// session's leader and the kernel has not yet let go of the terminal.
constexpr int kTries = 200;
constexpr long kPauseNs = 10'000'000;

// Closes the file descriptors first..last.
void close_range_of(unsigned first, unsigned last) {
  if (first > last) return;
#ifdef SYS_close_range
  if (::syscall(SYS_close_range, first, last, 0) == 0) return;
#endif
  // Before Linux 5.9: one at a time, as far as descriptors usually go.
  for (unsigned fd = first; fd <= last && fd < 65536; ++fd) ::close(static_cast<int>(fd));
}

// Closes every file descriptor but `a` and `b`.
void close_all_but(int a, int b) {
  const unsigned low = static_cast<unsigned>(a < b ? a : b);
  const unsigned high = static_cast<unsigned>(a < b ? b : a);
  if (low > 0) close_range_of(0, low - 1);
  if (high > low + 1) close_range_of(low + 1, high - 1);
  close_range_of(high + 1, ~0u);
}

// Puts the terminal back from a session of its own, for when the program's
// session ended: the kernel hung the VT up as its leader exited (every file
// open on it is dead) and let it go. Opened anew by a session leader, the VT
// is that session's terminal, which it may set. A process group's leader
// cannot start a session, so a child of the guard does it; before it ends it
// lets go of the VT again, since a session leader that ends with a terminal
// hangs it up, and with it every file that others hold open on it.
bool put_back_in_new_session(const SavedTerminal& saved) {
  if (!saved.vt) return false;
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    bool ok = false;
    if (::setsid() >= 0) {
      const int fd = ::open(saved.path, O_RDWR | O_CLOEXEC);
      if (fd >= 0 && ::ioctl(fd, TIOCSCTTY, 0) == 0) {
        ok = put_back(fd, saved);
        ::ioctl(fd, TIOCNOTTY);
      }
    }
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

[[noreturn]] void guard_main(int pipe, int terminal, SavedTerminal saved) {
  // A process group of its own: a signal sent to the program's group (a
  // group kill, the keys' signals) does not reach the guard. It stays in the
  // program's session, whose terminal the kernel lets it set. The hang-up
  // that comes as that session ends is waited out.
  ::setpgid(0, 0);
  for (int sig : {SIGHUP, SIGINT, SIGTERM, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGUSR1, SIGUSR2, SIGPIPE})
    ::signal(sig, SIG_IGN);
  ::prctl(PR_SET_NAME, "zirlep3-guard", 0, 0, 0);
  close_all_but(pipe, terminal);
  for (;;) {
    char c = 0;
    const ssize_t n = ::read(pipe, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n == 1 && c == kDone) ::_exit(0);
    if (n == 1 && c == kKeymapBound) {
      saved.ctrl_pause_bound = true;
      continue;
    }
    break;  // the program is gone
  }
  // The kernel may not have let go of a hung-up VT yet: the guard asks again.
  for (int i = 0; i < kTries; ++i) {
    if (put_back(terminal, saved) || put_back_in_new_session(saved)) break;
    const timespec pause{0, kPauseNs};
    ::nanosleep(&pause, nullptr);
  }
  ::_exit(0);
}

}  // namespace

bool put_back(int fd, const SavedTerminal& saved) {
  bool ok = true;
  if (saved.vt) {
    kbentry entry = saved.ctrl_pause;
    if (saved.ctrl_pause_bound) ok = ::ioctl(fd, KDSKBENT, &entry) == 0 && ok;
    vt_mode switching = saved.switching;
    ok = ::ioctl(fd, VT_SETMODE, &switching) == 0 && ok;
    ok = ::ioctl(fd, KDSETMODE, saved.display_mode) == 0 && ok;
  }
  // Keys typed after the line that ended the wait stay queued for the shell.
  return ::tcsetattr(fd, TCSANOW, &saved.attributes) == 0 && ok;
}

bool RestoreGuard::start(int terminal, const SavedTerminal& saved, std::string& reason) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    reason = std::string("no pipe for the terminal's guard: ") + std::strerror(errno);
    return false;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    reason = std::string("the terminal's guard cannot be started: ") + std::strerror(errno);
    ::close(fds[0]);
    ::close(fds[1]);
    return false;
  }
  if (pid == 0) guard_main(fds[0], terminal, saved);
  // Set here too, so that the guard is out of the group before any signal can come.
  ::setpgid(pid, pid);
  ::close(fds[0]);
  pid_ = pid;
  pipe_ = fds[1];
  return true;
}

void RestoreGuard::note_keymap_bound() {
  const char bound = kKeymapBound;
  while (pipe_ >= 0 && ::write(pipe_, &bound, 1) < 0 && errno == EINTR) {
  }
}

void RestoreGuard::finish() {
  if (pipe_ < 0) return;
  const char done = kDone;
  while (::write(pipe_, &done, 1) < 0 && errno == EINTR) {
  }
  ::close(pipe_);
  pipe_ = -1;
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

}  // namespace zirlep3::kms
