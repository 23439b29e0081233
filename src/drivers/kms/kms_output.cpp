// SPDX-License-Identifier: MIT
#include "drivers/kms/kms_output.h"

#include <drm_fourcc.h>
#include <sys/mman.h>
#include <unistd.h>
#include <xf86drm.h>

#include <cerrno>
#include <cstring>

namespace zirlep3::kms {

// Drives one CRTC from a dumb buffer that the CPU draws into through a mapping. bind() comes
// first, since the other calls work on its descriptor; prepare() then makes or keeps a buffer and
// records the mode, the caller fills the pixels, and scan_out() sets that mode with that buffer.
// Later changes to the same buffer need only flush(). restore() undoes this but leaves the
// descriptor open, so the destructor closes it last, after the ids that belong to it are released.
KmsOutput::~KmsOutput() {
  restore();
  if (saved_) drmModeFreeCrtc(saved_);
  if (fd_ >= 0) ::close(fd_);
}

void KmsOutput::bind(int fd, std::uint32_t connector, std::uint32_t crtc) {
  fd_ = fd;
  connector_ = connector;
  crtc_id_ = crtc;
}

bool KmsOutput::is_master() const { return fd_ >= 0 && drmIsMaster(fd_); }

bool KmsOutput::prepare(const drmModeModeInfo& mode, std::string& reason) {
  // Recorded before the size check: a mode of the same size at another rate keeps the buffer, yet
  // the next scan_out() sets the new mode.
  mode_ = mode;
  const screen::Size size{mode.hdisplay, mode.vdisplay};
  if (map_ && size == size_) return true;
  free_buffer();
  std::uint32_t handle = 0, pitch = 0;
  std::uint64_t bytes = 0;
  if (drmModeCreateDumbBuffer(fd_, static_cast<std::uint32_t>(size.width), static_cast<std::uint32_t>(size.height),
                              32, 0, &handle, &pitch, &bytes) != 0) {
    reason = std::string("no buffer for the picture: ") + std::strerror(errno);
    return false;
  }
  // Stored before the next calls can fail, because free_buffer() on those paths releases only what
  // the members name.
  handle_ = handle;
  pitch_ = pitch;
  bytes_ = bytes;
  const std::uint32_t handles[4] = {handle};
  const std::uint32_t pitches[4] = {pitch};
  const std::uint32_t offsets[4] = {0};
  if (drmModeAddFB2(fd_, static_cast<std::uint32_t>(size.width), static_cast<std::uint32_t>(size.height),
                    DRM_FORMAT_XRGB8888, handles, pitches, offsets, &fb_, 0) != 0) {
    reason = std::string("the device takes no XRGB8888 framebuffer: ") + std::strerror(errno);
    free_buffer();
    return false;
  }
  std::uint64_t offset = 0;
  void* map = MAP_FAILED;
  if (drmModeMapDumbBuffer(fd_, handle_, &offset) == 0)
    map = ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, static_cast<off_t>(offset));
  if (map == MAP_FAILED) {
    reason = std::string("the picture's buffer cannot be mapped: ") + std::strerror(errno);
    free_buffer();
    return false;
  }
  map_ = static_cast<std::uint8_t*>(map);
  size_ = size;
  return true;
}

bool KmsOutput::scan_out(std::string& reason) {
  // Read before the first mode set and then kept, since a later read would find this picture's own
  // mode instead of the console's.
  if (!saved_) saved_ = drmModeGetCrtc(fd_, crtc_id_);
  std::uint32_t connector = connector_;
  if (drmModeSetCrtc(fd_, crtc_id_, fb_, 0, 0, &connector, 1, &mode_) != 0) {
    const int error = errno;
    reason = std::string("the mode cannot be set: ") + std::strerror(error);
    if (error == EACCES || error == EPERM) reason += " (another program holds the display)";
    return false;
  }
  flush(0, size_.height);
  return true;
}

void KmsOutput::flush(int first, int end) {
  if (!fb_ || first >= end) return;
  drmModeClip clip{0, static_cast<std::uint16_t>(first), static_cast<std::uint16_t>(size_.width),
                   static_cast<std::uint16_t>(end)};
  // Devices that scan out the buffer itself do not need this and say so (ENOSYS).
  drmModeDirtyFB(fd_, fb_, &clip, 1);
}

void KmsOutput::restore() {
  if (fd_ < 0) return;
  if (saved_) {
    std::uint32_t connector = connector_;
    // A CRTC saved without a mode or a framebuffer has nothing to show again, so it is switched
    // off instead.
    if (saved_->mode_valid && saved_->buffer_id)
      drmModeSetCrtc(fd_, saved_->crtc_id, saved_->buffer_id, saved_->x, saved_->y, &connector, 1, &saved_->mode);
    else
      drmModeSetCrtc(fd_, saved_->crtc_id, 0, 0, 0, nullptr, 0, nullptr);
    drmModeFreeCrtc(saved_);
    saved_ = nullptr;
  }
  // Comes after the CRTC is set back, because removing a framebuffer that is still scanned out
  // makes the kernel turn the display off.
  free_buffer();
}

void KmsOutput::free_buffer() {
  // Each step tests its own member, so a buffer that prepare() only half made is released too, and
  // the resets below turn a second call into a no-op.
  if (map_) ::munmap(map_, bytes_);
  if (fb_) drmModeRmFB(fd_, fb_);
  if (handle_) drmModeDestroyDumbBuffer(fd_, handle_);
  map_ = nullptr;
  fb_ = handle_ = pitch_ = 0;
  bytes_ = 0;
  size_ = {};
}

void KmsOutput::drop_master() {
  if (fd_ >= 0) drmDropMaster(fd_);
}

bool KmsOutput::take_master() { return fd_ >= 0 && drmSetMaster(fd_) == 0; }

}  // namespace zirlep3::kms
