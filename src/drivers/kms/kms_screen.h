// SPDX-License-Identifier: MIT
#pragma once

#include <xf86drmMode.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "drivers/kms/connectors.h"
#include "drivers/kms/fbdev_output.h"
#include "drivers/kms/keys.h"
#include "drivers/kms/kms_output.h"
#include "drivers/kms/terminal.h"
#include "drivers/screen/frame.h"
#include "drivers/screen/scaling.h"
#include "drivers/screen/text_echo.h"
#include "drivers/screen_module.h"
#include "graphics/surface.h"

namespace zirlep3::kms {

// The picture on a bare Linux console: a connector's mode set through KMS, the
// keys read from the program's terminal (a VT or a remote shell), and the
// console given back on every way out. Each method is one entry point of the
// module (see drivers/screen_module.h).
class KmsScreen final {
 public:
  explicit KmsScreen(const zirlep3_screen_request& request);
  ~KmsScreen();
  KmsScreen(const KmsScreen&) = delete;
  KmsScreen& operator=(const KmsScreen&) = delete;

  // Finds the device and the connector, checks the mode asked for and that
  // this process may set modes, and takes the terminal; the monitor's size is
  // that of its preferred mode, or of the mode asked for.
  int open(screen::Size& monitor);
  int attach(const zirlep3_screen_frame& frame);
  int show();
  void release();
  // ZIRLEP3_SCREEN_LINE, ZIRLEP3_SCREEN_BREAK or ZIRLEP3_SCREEN_FAILED.
  int ReadLn();
  bool KeyPressed();

  int fail(int status, const std::string& reason) const;
  const zirlep3_screen_request& request() const { return request_; }

  static int restore_console(const zirlep3_screen_request& request);
  static int list_displays(const zirlep3_screen_request& request, std::FILE* out);

 private:
  // Converts the frame (or its changed rows) into the buffer and shows it.
  bool present();
  void give_back();
  bool break_requested() const;
  int end_with_break();
  // A VT switch the kernel asked for.
  void handle_switch();
  // One key of the wait: how it ends the wait, if it does.
  int handle(const Key& key);
  void mark_changed(std::size_t index);
  // The firmware's framebuffer where there is no DRM device (fbdev_screen.cpp).
  int open_framebuffer(const std::string& no_drm, screen::Size& monitor);
  static int list_framebuffer(const zirlep3_screen_request& request, const std::string& no_drm, std::FILE* out);
  bool present_framebuffer();
  void convert_to_framebuffer(screen::Span rows);

  zirlep3_screen_request request_;
  Connector connector_;
  KmsOutput output_;
  FbdevOutput framebuffer_;  // open when it is the screen
  Terminal terminal_;
  KeyDecoder decoder_;
  std::vector<Key> keys_;  // decoded and not yet handled
  int fixed_mode_ = -1;    // the mode asked for, or for the monitor's size
  int mode_ = -1;          // the mode for the frame
  bool taken_ = false;     // the terminal is the program's
  bool shown_ = false;     // the buffer is on the screen
  bool away_ = false;      // another VT has the display
  bool frame_current_ = false;
  screen::Span changed_{};
  screen::Rect place_{};
  screen::PixelTable table_{};
  PixelView surface_;
  int aspect_ = 10000;
  screen::TextEcho echo_;
};

}  // namespace zirlep3::kms
