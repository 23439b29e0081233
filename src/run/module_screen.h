// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cstdio>

#include "graphics/console.h"
#include "graphics/driver.h"
#include "graphics/modes.h"
#include "drivers/screen_module.h"

namespace zirlep3 {

// The screen module seen as the device's driver and the run's console: each
// call goes through the module's plain-C entry points. The adapter is built
// here, from the run's choice and, for the monitor's own size, what the module
// reports.
class ModuleScreen final : public Driver, public Console {
 public:
  ModuleScreen(const zirlep3_screen_entry_points& entry, const AdapterChoice& choice, int display, bool window,
               std::atomic<bool>& break_flag);
  ~ModuleScreen() override;
  ModuleScreen(const ModuleScreen&) = delete;
  ModuleScreen& operator=(const ModuleScreen&) = delete;

  // Opens the display once for the whole run and checks the monitor's number
  // on it. Returns a ZIRLEP3_SCREEN_* status; without a display, detect()
  // later finds nothing, as graphics that cannot be opened.
  int open();
  // Prints the monitors, one a line; a ZIRLEP3_SCREEN_* status.
  int list(std::FILE* out);
  // Why the module last failed.
  const char* reason() const { return reason_; }
  // The wait for Enter could not go on (as when the display was lost).
  bool wait_failed() const { return wait_failed_; }

  std::int16_t detect(AdapterInfo& adapter) override;
  void attach(Surface& surface, const ModeInfo& mode) override;
  void show() override;
  void release() override;

  Read ReadLn() override;
  bool KeyPressed() override;

 private:
  static constexpr std::size_t kReasonSize = 512;

  const zirlep3_screen_entry_points& entry_;
  AdapterChoice choice_;
  std::atomic<bool>& break_flag_;
  zirlep3_screen_request request_{};
  zirlep3_screen* screen_ = nullptr;
  bool wait_failed_ = false;
  char reason_[kReasonSize] = "";
};

}  // namespace zirlep3
