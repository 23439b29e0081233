// SPDX-License-Identifier: MIT
#pragma once

#include <linux/kd.h>
#include <linux/vt.h>
#include <sys/types.h>
#include <termios.h>

#include <string>

namespace zirlep3::kms {

// The Linux keyboard's code of the Pause key, and the keymap's table for Ctrl.
inline constexpr unsigned char kPauseKeycode = 119;
inline constexpr unsigned char kCtrlTable = 4;  // 1 << KG_CTRL

// What the program changes on its terminal, as it was before.
struct SavedTerminal {
  termios attributes{};
  bool vt = false;         // the rest is saved for a VT only
  int display_mode = KD_TEXT;
  vt_mode switching{};
  kbentry ctrl_pause{};
  bool ctrl_pause_bound = false;  // the keymap was changed (only root may)
  char path[16] = "";      // "/dev/tty1": where the guard opens the VT anew
};

// Puts `saved` back on the terminal `fd`. It makes system calls only, so the
// guard can call it in a forked child. False when the kernel refused a
// setting: for want of the right, or on a terminal that was hung up.
bool put_back(int fd, const SavedTerminal& saved);

// A child process that gives the terminal back if the program ends without
// doing so itself: on a crash, SIGKILL, or a signal it does not handle. The
// program's end closes a pipe to it; finish() tells it first that all is done.
// It is in a process group of its own, so a signal to the program's group
// (kill -PGID, the keys' signals) leaves it be, and it outlives the end of
// the program's session. It holds no other file of the program's, so the DRM
// device is closed with the program and the kernel gives the console its mode
// back.
class RestoreGuard {
 public:
  RestoreGuard() = default;
  ~RestoreGuard() { finish(); }
  RestoreGuard(const RestoreGuard&) = delete;
  RestoreGuard& operator=(const RestoreGuard&) = delete;

  bool start(int terminal, const SavedTerminal& saved, std::string& reason);
  // The Ctrl+Pause keymap entry was changed: the guard puts it back too.
  void note_keymap_bound();
  void finish();

 private:
  pid_t pid_ = -1;
  int pipe_ = -1;
};

}  // namespace zirlep3::kms
