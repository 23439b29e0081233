// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <string>

#include "drivers/png_module.h"
#include "graphics/driver.h"

namespace zirlep3 {

// The image-file driver, through the PNG module's entry points: "detects" the
// adapter it was given and, when graphics are closed, has the module write
// the surface as an indexed PNG at `path` ("-": standard output).
class ModulePng final : public Driver {
 public:
  // A set `cancel` flag makes a write in progress give up and leave nothing behind.
  ModulePng(const zirlep3_png_entry_points& module, AdapterInfo adapter, std::string path,
            const std::atomic<bool>& cancel)
      : module_(module), adapter_(std::move(adapter)), path_(std::move(path)), cancel_(cancel) {}

  std::int16_t detect(AdapterInfo& adapter) override;
  std::int16_t attach(Surface& surface, const ModeInfo& mode) override;
  void show() override {}
  void release() override;

  // Empty after a successful write, else one line naming the file and the reason.
  const std::string& error() const { return error_; }
  bool written() const { return written_; }

 private:
  const zirlep3_png_entry_points& module_;
  AdapterInfo adapter_;
  std::string path_;
  const std::atomic<bool>& cancel_;
  Surface* surface_ = nullptr;
  ModeInfo mode_{};
  std::string error_;
  bool written_ = false;
};

}  // namespace zirlep3
