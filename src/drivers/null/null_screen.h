// SPDX-License-Identifier: MIT
#pragma once

// The null module: a screen driver with no screen, and the smallest module
// that keeps the contract of drivers/screen_module.h. Copy it to start a new
// driver (docs/architecture.md has the checklist).
//
// It does:   one monitor, 1024 x 768, named NULL; --display beyond it refused;
//            every frame taken and kept until the next attach or release;
//            a break (the program's flag) ends the wait with ZIRLEP3_SCREEN_BREAK.
// It does not: show anything, read keys (the line is ended at once), set
//            modes, lose its display.

#include <cstdio>
#include <string>

#include "drivers/screen/scaling.h"
#include "drivers/screen_module.h"
#include "graphics/surface.h"

namespace zirlep3::null {

class NullScreen final {
 public:
  explicit NullScreen(const zirlep3_screen_request& request) : request_(request) {}

  static int list_displays(const zirlep3_screen_request& request, std::FILE* out);
  int open(screen::Size& monitor);
  int attach(const zirlep3_screen_frame& frame);
  int show();
  void release();
  int ReadLn();
  bool KeyPressed();

  const zirlep3_screen_request& request() const { return request_; }

 private:
  int fail(int status, const std::string& reason) const;

  zirlep3_screen_request request_;
  PixelView frame_;
  int shown_ = 0;
};

}  // namespace zirlep3::null
