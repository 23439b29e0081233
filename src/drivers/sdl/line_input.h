// SPDX-License-Identifier: MIT
#pragma once

#include <optional>

#include "drivers/screen/scaling.h"
#include "drivers/screen/text_echo.h"
#include "graphics/surface.h"

union SDL_Event;

namespace zirlep3::sdl {

using screen::Span;
using screen::TextEcho;

// What the wait for a line needs from the rest of the screen.
class WaitHost {
 public:
  virtual ~WaitHost() = default;
  // The program's break flag, which its signal handler sets too.
  virtual bool break_requested() = 0;
  virtual void request_break() = 0;
  // ZIRLEP3_SCREEN_OK while the display is there, else the status that ends
  // the wait (with its reason already given).
  virtual int display_status() = 0;
  // The display connection's file descriptor, which has something to read
  // when an event may have come.
  virtual int display_fd() = 0;
  // Shows the picture again: all of it when the frame on the screen is no
  // longer `whole`, else the `changed` surface rows the echo changed.
  // ZIRLEP3_SCREEN_OK or the status that ends the wait.
  virtual int redraw(bool whole, Span changed) = 0;
};

// The keyboard: the wait for a line ended by Enter, the echo of what is
// typed over the picture, the break keys, and whether a key is waiting.
class LineInput {
 public:
  // Starts taking text (not key codes, so the keyboard layout decides what
  // was typed) for a new picture, or for none.
  void attach(PixelView surface);
  // Waits for the end of a line: ZIRLEP3_SCREEN_LINE, ZIRLEP3_SCREEN_BREAK,
  // or what the host's display status or redraw ended it with.
  int ReadLn(WaitHost& host);
  // A keystroke is waiting; it is left in the queue.
  static bool KeyPressed();

 private:
  struct Pending {
    bool whole = false;  // the frame on the screen is no longer whole
    Span changed{};      // surface rows the echo changed
  };
  // One event: how it ends the wait, if it does.
  std::optional<int> handle(const SDL_Event& event, WaitHost& host, Pending& pending);
  void echo_changed(std::size_t index, Pending& pending) const;

  TextEcho echo_;
  bool taking_text_ = false;
};

}  // namespace zirlep3::sdl
