// SPDX-License-Identifier: MIT
#include "drivers/kms/terminal.h"

#include <fcntl.h>
#include <linux/keyboard.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zirlep3::kms {

namespace {

constexpr unsigned kVtMajor = 4;
constexpr unsigned kLastVt = 63;
// The signals the kernel sends to ask this VT to let go of the display and to
// say that it has it again.
constexpr int kReleaseSignal = SIGUSR1;
constexpr int kAcquireSignal = SIGUSR2;

// Set by the signal handlers and read in the wait for keys; the pipe wakes it.
std::atomic<int> g_switch{0};
int g_switch_pipe[2] = {-1, -1};

extern "C" void on_switch_signal(int sig) {
  const int saved_errno = errno;
  g_switch.store(sig == kReleaseSignal ? 1 : 2);
  const char wake = 1;
  if (g_switch_pipe[1] >= 0) (void)!::write(g_switch_pipe[1], &wake, 1);
  errno = saved_errno;
}

struct sigaction g_old_release {}, g_old_acquire {};

// The VT's number when `fd` is one of /dev/tty1..63, else 0. Opened as
// /dev/tty, the file is the terminal's alias; the kernel names the device.
int vt_number(int fd) {
  unsigned device = 0;
  if (::ioctl(fd, TIOCGDEV, &device) != 0) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return 0;
    device = static_cast<unsigned>(st.st_rdev);
  }
  const unsigned minor_number = minor(device);
  if (major(device) != kVtMajor || minor_number < 1 || minor_number > kLastVt) return 0;
  return static_cast<int>(minor_number);
}

std::string failed(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

Terminal::~Terminal() {
  give_back();
  if (fd_ >= 0) ::close(fd_);
}

bool Terminal::open(std::string& reason) {
  if (fd_ >= 0) return true;
  fd_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0 && ::isatty(STDIN_FILENO)) fd_ = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
  if (fd_ < 0) {
    reason = "there is no terminal to read the keys from";
    return false;
  }
  vt_ = vt_number(fd_);
  return true;
}

bool Terminal::take(std::string& reason) {
  if (taken_) return true;
  SavedTerminal saved{};
  if (!read_state(saved, reason) || !guard_.start(fd_, saved, reason)) return false;
  saved_ = saved;
  taken_ = true;
  if (!read_raw_keys(reason) || (vt_ && !take_vt(reason))) {
    give_back();
    return false;
  }
  return true;
}

// What take() changes, as it is now: for give_back() and for the guard.
bool Terminal::read_state(SavedTerminal& saved, std::string& reason) const {
  if (::tcgetattr(fd_, &saved.attributes) != 0) {
    reason = failed("the terminal's settings cannot be read");
    return false;
  }
  if (!vt_) return true;
  saved.vt = true;
  std::snprintf(saved.path, sizeof saved.path, "/dev/tty%d", vt_);
  saved.ctrl_pause = {kCtrlTable, kPauseKeycode, 0};
  if (::ioctl(fd_, KDGETMODE, &saved.display_mode) != 0 || ::ioctl(fd_, VT_GETMODE, &saved.switching) != 0 ||
      ::ioctl(fd_, KDGKBENT, &saved.ctrl_pause) != 0) {
    reason = failed("the virtual terminal's modes cannot be read");
    return false;
  }
  return true;
}

// Bytes as they come; a break is marked (FF 00 00), not a signal, not a NUL.
bool Terminal::read_raw_keys(std::string& reason) {
  termios raw = saved_.attributes;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | INPCK);
  raw.c_iflag |= PARMRK;
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag = (raw.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB)) | CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(fd_, TCSANOW, &raw) != 0) {
    reason = failed("the terminal cannot be set to read keys");
    return false;
  }
  return true;
}

// The kernel's VT switches are the program's while the picture is shown: a
// switch asks first, so the picture can let go of the display and take it
// back after.
bool Terminal::take_vt(std::string& reason) {
  if (::pipe2(g_switch_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    reason = failed("no pipe for VT switches");
    return false;
  }
  struct sigaction action {};
  action.sa_handler = on_switch_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(kReleaseSignal, &action, &g_old_release);
  ::sigaction(kAcquireSignal, &action, &g_old_acquire);
  vt_stat state{};
  if (::ioctl(fd_, VT_GETSTATE, &state) == 0 && state.v_active != vt_) {
    ::ioctl(fd_, VT_ACTIVATE, vt_);
    ::ioctl(fd_, VT_WAITACTIVE, vt_);
  }
  vt_mode switching{};
  switching.mode = VT_PROCESS;
  switching.relsig = static_cast<short>(kReleaseSignal);
  switching.acqsig = static_cast<short>(kAcquireSignal);
  if (::ioctl(fd_, VT_SETMODE, &switching) != 0) {
    reason = failed("the virtual terminal's switching cannot be taken");
    return false;
  }
  // With the console's keymap Pause and Ctrl+Pause both send ESC [ P; bound to
  // a break, Ctrl+Pause arrives as the break's mark instead. The keymap is
  // shared by every VT, and the kernel lets only root change it: for anyone
  // else Ctrl+Pause stays as it is, and Ctrl+C breaks.
  kbentry ctrl_pause{kCtrlTable, kPauseKeycode, K_BREAK};
  if (::ioctl(fd_, KDSKBENT, &ctrl_pause) == 0) {
    saved_.ctrl_pause_bound = true;
    guard_.note_keymap_bound();
  }
  return true;
}

bool Terminal::enter_graphics(std::string& reason) {
  if (!taken_ || !vt_ || graphics_) return true;
  if (::ioctl(fd_, KDSETMODE, KD_GRAPHICS) != 0) {
    reason = failed("the virtual terminal cannot be set to graphics");
    return false;
  }
  graphics_ = true;
  return true;
}

void Terminal::give_back() {
  if (!taken_) return;
  taken_ = false;
  graphics_ = false;
  put_back(fd_, saved_);
  if (vt_ && g_switch_pipe[0] >= 0) {
    ::sigaction(kReleaseSignal, &g_old_release, nullptr);
    ::sigaction(kAcquireSignal, &g_old_acquire, nullptr);
    ::close(g_switch_pipe[0]);
    ::close(g_switch_pipe[1]);
    g_switch_pipe[0] = g_switch_pipe[1] = -1;
    g_switch.store(0);
  }
  guard_.finish();
}

int Terminal::switch_fd() const { return g_switch_pipe[0]; }

Terminal::Switch Terminal::pending_switch() {
  char drain[16];
  while (g_switch_pipe[0] >= 0 && ::read(g_switch_pipe[0], drain, sizeof drain) > 0) {
  }
  switch (g_switch.exchange(0)) {
    case 1: return Switch::Release;
    case 2: return Switch::Acquire;
    default: return Switch::None;
  }
}

void Terminal::allow_release() { ::ioctl(fd_, VT_RELDISP, 1); }

bool restore_console(std::string& reason) {
  Terminal terminal;
  if (!terminal.open(reason)) {
    reason = "there is no terminal to give back (neither a controlling terminal nor standard input)";
    return false;
  }
  const int fd = terminal.fd();
  if (!terminal.is_vt()) {
    reason = "the terminal is not a virtual terminal of the console; nothing to give back";
    return false;
  }
  std::string refused;
  const auto check = [&](bool ok, const char* what) {
    if (!ok && refused.empty()) refused = failed(what);
  };
  check(::ioctl(fd, KDSETMODE, KD_TEXT) == 0, "the virtual terminal cannot be set to text");
  vt_mode switching{};
  switching.mode = VT_AUTO;
  check(::ioctl(fd, VT_SETMODE, &switching) == 0, "the virtual terminal's switching cannot be given back");
  int keyboard = K_UNICODE;
  if (::ioctl(fd, KDGKBMODE, &keyboard) == 0 && keyboard != K_XLATE && keyboard != K_UNICODE)
    check(::ioctl(fd, KDSKBMODE, K_UNICODE) == 0, "the keyboard cannot be set to Unicode");
  kbentry ctrl_pause{kCtrlTable, kPauseKeycode, 0};
  kbentry pause{0, kPauseKeycode, 0};
  if (::ioctl(fd, KDGKBENT, &ctrl_pause) == 0 && ctrl_pause.kb_value == K_BREAK &&
      ::ioctl(fd, KDGKBENT, &pause) == 0) {
    ctrl_pause.kb_value = pause.kb_value;
    check(::ioctl(fd, KDSKBENT, &ctrl_pause) == 0, "Ctrl+Pause cannot be bound to Pause again (only root may)");
  }
  termios t{};
  if (::tcgetattr(fd, &t) == 0) {
    // What read_raw_keys() changes, as the kernel starts a terminal.
    t.c_iflag &= ~static_cast<tcflag_t>(PARMRK | IGNBRK | ISTRIP | INLCR | IGNCR | IXOFF | INPCK);
    t.c_iflag |= ICRNL | IXON;
    t.c_lflag |= ECHO | ICANON | ISIG | IEXTEN;
    t.c_cflag = (t.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB)) | CS8;
    check(::tcsetattr(fd, TCSANOW, &t) == 0, "the terminal's settings cannot be given back");
  } else {
    check(false, "the terminal's settings cannot be read");
  }
  if (!refused.empty()) reason = refused;
  return refused.empty();
}

void Terminal::acknowledge_acquire() { ::ioctl(fd_, VT_RELDISP, VT_ACKACQ); }

}  // namespace zirlep3::kms
