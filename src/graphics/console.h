// SPDX-License-Identifier: MIT
#pragma once

namespace zirlep3 {

// The keyboard and the text shown over the picture.
class Console {
 public:
  virtual ~Console() = default;

  enum class Read { Line, Break, Failed };
  // Waits for a line ended by Enter and discards it. Returns Break as soon as a
  // break request (Ctrl-Break, Ctrl+C, SIGINT) is noted, before or during the
  // wait, and Failed when the wait cannot go on (the console has said why).
  virtual Read ReadLn() = 0;
  // True when a keystroke is waiting; it is left there.
  virtual bool KeyPressed() = 0;
};

}  // namespace zirlep3
