// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "drivers/screen/scaling.h"
#include "drivers/screen/text_echo.h"
#include "drivers/screen_module.h"
#include "drivers/x11/connection.h"
#include "drivers/x11/frame_sender.h"
#include "drivers/x11/monitors.h"
#include "drivers/x11/x11_window.h"

union _XEvent;

namespace zirlep3::x11 {

using screen::TextEcho;

// The picture on a monitor of an X server, through Xlib alone: the module's
// object. It ties the connection, the window policy, the presentation and the
// keyboard together, and answers for the display: when the display goes away,
// every entry point says so with ZIRLEP3_SCREEN_LOST instead of going on. Each
// public method is one entry point of the module (see drivers/screen_module.h).
class X11Screen final {
 public:
  explicit X11Screen(const zirlep3_screen_request& request) : request_(request) {}
  ~X11Screen();
  X11Screen(const X11Screen&) = delete;
  X11Screen& operator=(const X11Screen&) = delete;

  static int list_displays(const zirlep3_screen_request& request, std::FILE* out);
  // Opens the display, checks that the requested monitor is there and makes
  // the window; the monitor's size in pixels is what --size native draws at.
  int open(Size& monitor);
  int attach(const zirlep3_screen_frame& frame);
  int show();
  void release();
  // ZIRLEP3_SCREEN_LINE, ZIRLEP3_SCREEN_BREAK, or why the wait cannot go on.
  int ReadLn();
  bool KeyPressed();

  const zirlep3_screen_request& request() const { return request_; }

 private:
  struct Pending {
    bool whole = false;  // the frame on the screen is no longer whole
    Span changed{};      // surface rows the echo changed
  };
  int fail(int status, const std::string& reason) const;
  bool break_requested() const;
  int display_status();
  // Reveals the window if it must be, then shows the frame.
  int present();
  // One event: how it ends the wait, if it does.
  int handle(_XEvent& event, Pending& pending, bool& done);
  void echo_changed(std::size_t index, Pending& pending) const;
  void close_window();

  zirlep3_screen_request request_;
  Connection connection_;
  bool display_gone_ = false;  // nothing may be asked of the display any more
  std::unique_ptr<ScreenWindow> window_;
  FrameSender sender_;
  TextEcho echo_;
};

}  // namespace zirlep3::x11
