// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "drivers/screen/scaling.h"
#include "drivers/sdl/frame_presenter.h"
#include "drivers/sdl/line_input.h"
#include "drivers/sdl/screen_window.h"
#include "drivers/screen_module.h"

namespace zirlep3::sdl {

// The picture on a monitor through SDL2: the module's object. It ties the
// window policy, the presentation and the keyboard together, and answers for
// the display: when the display goes away, every entry point says so with
// ZIRLEP3_SCREEN_LOST instead of going on. Each public method is one entry
// point of the module (see drivers/screen_module.h).
class SdlScreen final : private WaitHost {
 public:
  explicit SdlScreen(const zirlep3_screen_request& request);
  ~SdlScreen() override;
  SdlScreen(const SdlScreen&) = delete;
  SdlScreen& operator=(const SdlScreen&) = delete;

  // Opens the display, checks that the requested monitor is there and opens
  // the window; the monitor's size in pixels is what --size native draws at.
  int open(Size& monitor);
  int attach(const zirlep3_screen_frame& frame);
  int show();
  void release();
  // ZIRLEP3_SCREEN_LINE, ZIRLEP3_SCREEN_BREAK, or why the wait cannot go on.
  int ReadLn();
  bool KeyPressed();

  // Says why the last call failed, for the program to show; returns `status`.
  int fail(int status, const std::string& reason) const;
  const zirlep3_screen_request& request() const { return request_; }

 private:
  bool break_requested() override;
  void request_break() override;
  int display_status() override;
  int display_fd() override;
  int redraw(bool whole, Span changed) override;

  bool open_window();
  // Reveals the window if it must be, then shows the frame.
  int present();
  void close_window();

  zirlep3_screen_request request_;
  bool video_ = false;
  bool display_gone_ = false;  // nothing may be asked of the display any more
  ScreenWindow window_;
  FramePresenter presenter_;
  LineInput input_;
};

}  // namespace zirlep3::sdl
