// SPDX-License-Identifier: MIT
#pragma once

#include "drivers/screen/scaling.h"

struct SDL_Window;
union SDL_Event;

namespace zirlep3::sdl {

using screen::Size;

// Whether a window event means the frame on the screen is no longer whole.
bool frame_damaged(const SDL_Event& event);

// The window policy: full screen on a monitor or a window in its usable area,
// where the window goes, how large it is, and when it is shown.
class ScreenWindow {
 public:
  // `display` counts monitors from 1. `windowed` asks for a resizable window
  // instead of full screen; `native` says the picture is the monitor's size.
  ScreenWindow(int display, bool windowed, bool native) : display_(display), windowed_(windowed), native_(native) {}
  // Closing is the owner's call (close()): a window on a display that has
  // gone away must be left alone, as asking SDL to close it can wait forever.
  ~ScreenWindow() = default;
  ScreenWindow(const ScreenWindow&) = delete;
  ScreenWindow& operator=(const ScreenWindow&) = delete;

  // Makes the window, hidden until its first frame; false with SDL's error.
  bool open();
  void close();
  SDL_Window* get() const { return window_; }
  bool is_open() const { return window_ != nullptr; }

  // The monitor's size in real pixels, from the window's output size in them.
  Size native_size(Size output) const;
  // A new picture, `shown` being its size on a 4:3 monitor: a window is sized
  // and placed for it anew before it is shown.
  void set_picture(Size shown);
  // Whether the window must be shown or placed before the next frame.
  bool needs_reveal() const { return !visible_ || !placed_; }
  // Shows the window, at its place, before its frame is drawn: a frame drawn
  // into a window that is not yet mapped is lost and would be drawn again.
  void reveal();

 private:
  struct Borders {
    int top = 0, left = 0, bottom = 0, right = 0;
  };
  bool make_full_screen();
  void place(const Borders& borders);

  int display_;
  bool windowed_;
  bool native_;
  SDL_Window* window_ = nullptr;
  Size shown_{};
  bool visible_ = false;
  bool placed_ = true;  // a window is sized and placed for the picture
};

}  // namespace zirlep3::sdl
