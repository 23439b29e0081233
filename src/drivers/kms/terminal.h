// SPDX-License-Identifier: MIT
#pragma once

#include <linux/kd.h>
#include <linux/vt.h>
#include <termios.h>

#include <string>

#include "drivers/kms/restore_guard.h"

namespace zirlep3::kms {

// The program's terminal while the picture is shown: raw input that marks a
// break (so Ctrl+Break is told from Ctrl+C and Ctrl+@), and, when it is a
// virtual terminal, that VT under the program's control for VT switches, with
// Ctrl+Pause bound to a break, and in graphics mode where the console would
// otherwise draw on the picture or over it (see enter_graphics()). Everything
// changed is given back by give_back(), and by the guard process if this one
// ends without it.
class Terminal {
 public:
  Terminal() = default;
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Finds the terminal: the controlling one, else standard input if it is one.
  bool open(std::string& reason);
  int fd() const { return fd_; }
  bool is_vt() const { return vt_ > 0; }

  // Saves the terminal as it is, starts the guard, then takes it over.
  bool take(std::string& reason);
  // Puts back everything take() changed; nothing when it changed nothing.
  void give_back();

  // Puts a VT in graphics mode, where the console draws nothing: for a
  // framebuffer that the console draws into too, and before a VT switch, so
  // that the console shows no text on the way back to the picture. A picture
  // on a DRM framebuffer of its own needs none: the console draws into its
  // own, which is not shown, and the VT stays in text mode, so there is no
  // redraw of the whole console when the picture ends. Nothing on a terminal
  // that is no VT, or that is in graphics mode already.
  bool enter_graphics(std::string& reason);

  // VT switches: the read end of a pipe that becomes readable when the kernel
  // asks to switch, and what it asks for.
  enum class Switch { None, Release, Acquire };
  int switch_fd() const;
  Switch pending_switch();
  void allow_release();
  void acknowledge_acquire();

 private:
  bool read_state(SavedTerminal& saved, std::string& reason) const;
  bool read_raw_keys(std::string& reason);
  bool take_vt(std::string& reason);

  int fd_ = -1;
  int vt_ = 0;  // the VT's number, 0 when the terminal is not a VT
  bool taken_ = false;
  bool graphics_ = false;  // the VT was put in graphics mode
  SavedTerminal saved_{};
  RestoreGuard guard_;
};

// Puts the program's terminal back for a program that ended without doing so
// and whose guard could not either (both killed at once): nothing it saved is
// left, so what the picture changes is set as a console starts it. The VT in
// text mode with the kernel's own switching, the keyboard translated (a
// keyboard left raw becomes Unicode), Ctrl+Pause as Pause where it is bound
// to a break, and the terminal canonical with echo, signals and the usual
// translations. False with why in `reason` when the terminal is no VT or the
// kernel refused a setting.
bool restore_console(std::string& reason);

}  // namespace zirlep3::kms
