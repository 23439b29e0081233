// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <string>

#include "drivers/png/png_encoder.h"
#include "graphics/driver.h"

namespace zirlep3::png {

// Writes the surface as a PNG file at `path` ("-": standard output), so that
// the file is the whole picture or stays what it was (util/file_writer.h says
// how). Returns an empty string, or one line naming the file and the reason.
std::string write_png_file(const std::string& path, const PngSource& picture, const PngOptions& options);
inline std::string write_png_file(const std::string& path, const Surface& surface, const PngOptions& options) {
  return write_png_file(path, png_source(surface), options);
}

// The image-file driver: "detects" the adapter it was given and, when graphics
// are closed, writes the surface as an indexed PNG.
class PngDriver final : public Driver {
 public:
  // `path` is a file name, or "-" for standard output. A set `cancel` flag
  // makes a write in progress give up and leave nothing behind.
  PngDriver(AdapterInfo adapter, std::string path, const std::atomic<bool>* cancel = nullptr)
      : adapter_(std::move(adapter)), path_(std::move(path)), cancel_(cancel) {}

  std::int16_t detect(AdapterInfo& adapter) override;
  std::int16_t attach(Surface& surface, const ModeInfo& mode) override;
  void show() override {}
  void release() override;

  // Empty after a successful write, else one line naming the file and the reason.
  const std::string& error() const { return error_; }
  bool written() const { return written_; }

 private:
  AdapterInfo adapter_;
  std::string path_;
  const std::atomic<bool>* cancel_;
  Surface* surface_ = nullptr;
  ModeInfo mode_{};
  std::string error_;
  bool written_ = false;
};

}  // namespace zirlep3::png
