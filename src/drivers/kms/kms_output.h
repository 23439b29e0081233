// SPDX-License-Identifier: MIT
#pragma once

#include <xf86drmMode.h>

#include <cstdint>
#include <string>

#include "drivers/screen/scaling.h"

namespace zirlep3::kms {

// The picture's way to one connector: a dumb buffer in XRGB8888 that every
// KMS device offers, with no GPU driver in user space, scanned out by one
// CRTC. What the CRTC showed before (the console's framebuffer and mode) is
// kept and put back by restore().
class KmsOutput {
 public:
  KmsOutput() = default;
  ~KmsOutput();
  KmsOutput(const KmsOutput&) = delete;
  KmsOutput& operator=(const KmsOutput&) = delete;

  // Takes the device (the caller's fd, closed here at the end) and the CRTC
  // that will drive `connector`.
  void bind(int fd, std::uint32_t connector, std::uint32_t crtc);
  int fd() const { return fd_; }
  // Whether this process may set modes on the device: the first one to open
  // it does, until it closes it or a VT switch takes the device away.
  bool is_master() const;

  // A buffer for `mode`, mapped; the one there is if it fits already. A new
  // one may hold what an earlier one left in video memory.
  bool prepare(const drmModeModeInfo& mode, std::string& reason);
  std::uint8_t* pixels() const { return map_; }
  int pitch() const { return static_cast<int>(pitch_); }
  screen::Size size() const { return size_; }

  // Shows the buffer in its mode (the first time, keeping what was shown).
  bool scan_out(std::string& reason);
  // Rows [first, end) of the buffer changed: devices that copy the buffer
  // elsewhere to show it (virtio-gpu) are told.
  void flush(int first, int end);
  // The CRTC shows what it showed before, the buffer is freed. Safe to call
  // again, and on an output that never showed anything.
  void restore();

  // A VT switch gives the device to the other VT and back.
  void drop_master();
  bool take_master();

 private:
  void free_buffer();

  int fd_ = -1;
  std::uint32_t connector_ = 0;
  std::uint32_t crtc_id_ = 0;
  drmModeCrtc* saved_ = nullptr;  // the CRTC as it was before the first scan-out
  drmModeModeInfo mode_{};
  std::uint32_t handle_ = 0;
  std::uint32_t fb_ = 0;
  std::uint32_t pitch_ = 0;
  std::uint64_t bytes_ = 0;
  std::uint8_t* map_ = nullptr;
  screen::Size size_{};
};

}  // namespace zirlep3::kms
