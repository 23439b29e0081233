// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cstdio>

#include "graphics/console.h"
#include "graphics/driver.h"
#include "graphics/modes.h"
#include "drivers/screen_module.h"

namespace zirlep3 {

// The exit status a run ends with when the screen module answered `status`.
int exit_status_for_screen(int status);

// The screen module seen as the device's driver and the run's console: each
// call goes through the module's plain-C entry point of the same name. The
// adapter is decided here once, as the module is opened, from the run's
// choice and the monitor the module reports.
class ModuleScreen final : public Driver, public Console {
 public:
  // With `verbose`, what the libraries under the module would have printed
  // goes to standard error as the program's own lines; otherwise nowhere.
  ModuleScreen(const zirlep3_screen_entry_points& module, const AdapterChoice& choice, int display, bool window,
               std::atomic<bool>& break_flag, bool verbose = false);
  ~ModuleScreen() override;
  ModuleScreen(const ModuleScreen&) = delete;
  ModuleScreen& operator=(const ModuleScreen&) = delete;

  // Opens the display once for the whole run, checks the monitor's number on
  // it and takes the monitor. Returns a ZIRLEP3_SCREEN_* status; without a
  // display, detect() later finds nothing, as graphics that cannot be opened.
  int open();
  // Prints the monitors, one a line (with `every_mode`, each mode they list
  // too); a ZIRLEP3_SCREEN_* status.
  int list_displays(std::FILE* out, bool every_mode = false);
  // Puts the console's terminal back as it is before a picture is shown, for
  // a program that ended without doing so; a ZIRLEP3_SCREEN_* status.
  int restore_console();
  // Asks for a mode the monitor lists (only a module that sets modes takes it);
  // a rate (in millihertz) of 0 takes any. Before open().
  void ask_mode(int width, int height, int refresh_mhz);
  // Why the module last failed.
  const char* reason() const { return reason_; }
  // The status with which the screen stopped once it had been opened (a mode
  // it could not take, a frame it could not show, the display lost), or
  // ZIRLEP3_SCREEN_OK. Once stopped, no call reaches the module again.
  int stopped() const { return stopped_; }

  std::int16_t detect(AdapterInfo& adapter) override;
  std::int16_t attach(Surface& surface, const ModeInfo& mode) override;
  void show() override;
  void release() override;

  Read ReadLn() override;
  bool KeyPressed() override;

 private:
  static constexpr std::size_t kReasonSize = 512;

  bool usable() const { return screen_ && stopped_ == ZIRLEP3_SCREEN_OK; }
  void stop_on(int status);

  const zirlep3_screen_entry_points& module_;
  AdapterChoice choice_;
  AdapterInfo adapter_{};
  std::atomic<bool>& break_flag_;
  zirlep3_screen_request request_{};
  zirlep3_screen* screen_ = nullptr;
  int stopped_ = ZIRLEP3_SCREEN_OK;
  char reason_[kReasonSize] = "";
};

}  // namespace zirlep3
