// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "drivers/screen_module.h"

namespace zirlep3::x11 {

// The connection to the X server that DISPLAY names, for one run: asked
// first whether it answers at all (5 s, where a break ends the wait), then
// opened, with the process kept alive when it is lost (x11_errors.h).
class Connection {
 public:
  Connection() = default;
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // ZIRLEP3_SCREEN_OK, else ZIRLEP3_SCREEN_NO_DISPLAY or ZIRLEP3_SCREEN_BREAK with `reason`.
  int open(const zirlep3_screen_request& request, std::string& reason);
  // Closes it; one that was lost is only let go of.
  void close();
  void* display() const { return display_; }  // Display*
  int fd() const;

 private:
  void* display_ = nullptr;
};

}  // namespace zirlep3::x11
