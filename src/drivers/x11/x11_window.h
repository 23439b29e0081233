// SPDX-License-Identifier: MIT
#pragma once

#include "drivers/screen/scaling.h"
#include "drivers/x11/monitors.h"

namespace zirlep3::x11 {

using screen::Size;

// The window policy on X11: full screen on a monitor (the window manager's
// full-screen state, asked for before the window is first mapped, at the
// monitor's size and place so that without a window manager it is the same),
// or a window in the monitor's usable area, framed; when it is shown.
class ScreenWindow {
 public:
  ScreenWindow(void* display, const Monitor& monitor, bool windowed, bool native)
      : display_(display), monitor_(monitor), windowed_(windowed), native_(native) {}
  // Closing is the owner's call (close()): a window on a display that has
  // gone away must be left alone.
  ~ScreenWindow() = default;
  ScreenWindow(const ScreenWindow&) = delete;
  ScreenWindow& operator=(const ScreenWindow&) = delete;

  // Makes the window, not yet shown.
  void open();
  // Destroys it, unless the display is gone (`display_gone`).
  void close(bool display_gone = false);
  bool is_open() const { return window_ != 0; }
  unsigned long id() const { return window_; }
  // The atom of the window manager's request to close the window.
  unsigned long delete_message() const { return atoms_[kDeleteWindow]; }

  // A new picture, `shown` being its size on a 4:3 monitor: a window is sized
  // and placed for it anew before it is shown.
  void set_picture(Size shown);
  // Whether the window must be shown or placed before the next frame.
  bool needs_reveal() const { return !visible_ || !placed_; }
  // Shows the window at its place and waits (at most a second; a break, the
  // display going away, end it sooner) until it can be drawn into: a frame
  // drawn into a window that is not yet visible is lost and would be drawn
  // again. `stop` says whether to give up waiting.
  void reveal(bool (*stop)(void*), void* context);

 private:
  enum AtomIndex {
    kProtocols,
    kDeleteWindow,
    kName,
    kUtf8,
    kMotifHints,
    kFrameExtents,
    kWorkArea,
    kCurrentDesktop,
    kPid,
    kAtomCount
  };
  struct Borders {
    int top = 0, left = 0, bottom = 0, right = 0;
  };
  screen::Rect usable_area() const;
  Borders frame_borders() const;
  void place(const Borders& borders);
  // Waits for an event on the window of `type` until the deadline.
  bool await_event(int type, bool (*stop)(void*), void* context, long deadline_ms);

  void* display_;
  Monitor monitor_;
  bool windowed_;
  bool native_;
  unsigned long window_ = 0;
  unsigned long cursor_ = 0;
  unsigned long atoms_[kAtomCount] = {};
  Size shown_{};
  bool visible_ = false;
  bool placed_ = true;      // a window is sized and placed for the picture
  bool reparented_ = false;  // a window manager took the window into a frame
};

}  // namespace zirlep3::x11
