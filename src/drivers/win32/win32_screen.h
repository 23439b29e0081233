// SPDX-License-Identifier: MIT
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <optional>
#include <string>

#include "drivers/screen/scaling.h"
#include "drivers/screen/text_echo.h"
#include "drivers/win32/frame_image.h"
#include "drivers/win32/monitors.h"
#include "graphics/console.h"
#include "graphics/driver.h"
#include "graphics/modes.h"

namespace zirlep3::win32 {

// How the screen answers: the program turns these into exit statuses.
enum class Status { Ok, NoDisplay, NoSuchMonitor, NoSuchMode, Failed, Lost };

// What the run asks of the screen.
struct Request {
  AdapterChoice adapter;
  int display = 1;      // numbered from 1, as --list-displays numbers them
  bool window = false;  // a resizable window instead of full screen
  std::optional<DisplayMode> mode;  // set this mode of the monitor (a rate of 0: any)
  // Set by a break from anywhere (the console's Ctrl+C and Ctrl+Break, the
  // window's keys); `wake` is an event set with it, so a wait ends at once.
  std::atomic<bool>* break_flag = nullptr;
  HANDLE wake = nullptr;
};

// The picture on a monitor through GDI: a borderless window over the whole
// monitor (or a window on it), the frame converted by the shared code and
// drawn at a whole-number scale, the keyboard read from the window's messages.
// It is the device's driver and the run's console.
class Win32Screen final : public Driver, public Console {
 public:
  explicit Win32Screen(const Request& request);
  ~Win32Screen() override;
  Win32Screen(const Win32Screen&) = delete;
  Win32Screen& operator=(const Win32Screen&) = delete;

  // Finds the monitor (and the mode, if one is asked for); shows nothing yet.
  Status open();
  // Why the screen last failed, one line.
  const std::string& reason() const { return reason_; }
  // Status::Ok, or how the screen stopped once it was open (a window that
  // could not be made, the monitor gone).
  Status stopped() const { return stopped_; }

  std::int16_t detect(AdapterInfo& adapter) override;
  std::int16_t attach(Surface& surface, const ModeInfo& mode) override;
  void show() override;
  void release() override;

  Read ReadLn() override;
  bool KeyPressed() override;

 private:
  static bool register_class();
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM w, LPARAM l);
  LRESULT on_message(UINT message, WPARAM w, LPARAM l);

  Status fail(Status status, std::string reason);
  bool break_requested() const { return request_.break_flag && request_.break_flag->load(); }
  void request_break();
  bool set_mode();
  void restore_mode();
  bool open_window();
  void place_window();
  void present();
  void paint();
  // One queued message of the wait; true when the line is over.
  void handle(const MSG& message);
  void typed(wchar_t c);
  void echo_changed(std::size_t index);
  void check_monitor();

  Request request_;
  Monitor monitor_;
  bool opened_ = false;
  bool mode_set_ = false;
  std::optional<DisplayMode> mode_;
  HWND window_ = nullptr;
  bool visible_ = false;
  bool placed_ = false;
  PixelView surface_;
  Size shown_{};
  FrameImage image_;
  bool image_current_ = false;
  Span changed_{};
  screen::TextEcho echo_;
  bool line_ended_ = false;
  bool broke_ = false;
  bool lost_ = false;
  Status stopped_ = Status::Ok;
  std::string reason_;
};

}  // namespace zirlep3::win32
