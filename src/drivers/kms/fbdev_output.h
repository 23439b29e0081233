// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "drivers/screen/frame.h"
#include "drivers/screen/scaling.h"

namespace zirlep3::kms {

// The firmware's framebuffer (/dev/fb0: efifb, vesafb) where there is no DRM
// device: one mode, the one the firmware set, in the pixel format and with the
// row length the fbdev interface reports. A format of 32 bits a pixel is
// written in place; 16 and 24 bits go through a copy of 32-bit values, packed
// into the framebuffer row by row as they change.
class FbdevOutput {
 public:
  FbdevOutput() = default;
  ~FbdevOutput();
  FbdevOutput(const FbdevOutput&) = delete;
  FbdevOutput& operator=(const FbdevOutput&) = delete;

  // Opens and maps the framebuffer; false with why in `reason` when there is
  // none or it is not in a format of packed true-colour pixels.
  bool open(std::string& reason, const char* path = kPath);
  bool is_open() const { return map_ != nullptr; }

  const std::string& name() const { return name_; }  // "fb0"
  const std::string& id() const { return id_; }      // the kernel's driver: "EFI VGA", "VESA VGA"
  screen::Size size() const { return size_; }
  int bits_per_pixel() const { return bits_; }
  int stride() const { return stride_; }
  // "640x480, 32 bits a pixel (red at bit 16), 2560 bytes a row"
  std::string mode_text() const;

  // Where frames are converted to: 32-bit values of table(), rows pitch()
  // bytes apart; flush() makes rows [first, end) of them seen.
  std::uint8_t* pixels() const { return target_; }
  int pitch() const { return pitch_; }
  const screen::PixelTable& table() const { return table_; }
  void flush(int first, int end);

  static constexpr const char* kPath = "/dev/fb0";

 private:
  void close();

  int fd_ = -1;
  std::uint8_t* map_ = nullptr;
  std::size_t map_size_ = 0;
  std::uint8_t* visible_ = nullptr;  // the first visible pixel in the map
  std::uint8_t* target_ = nullptr;
  int pitch_ = 0;
  std::vector<std::uint32_t> copy_;  // for formats of fewer than 32 bits
  std::string name_;
  std::string id_;
  screen::Size size_{};
  int bits_ = 0;
  int stride_ = 0;
  int red_offset_ = 0;
  screen::PixelTable table_{};
};

}  // namespace zirlep3::kms
