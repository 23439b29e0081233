// SPDX-License-Identifier: MIT
#include "drivers/kms/fbdev_output.h"

#include <fcntl.h>
#include <linux/fb.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "graphics/palette.h"

namespace zirlep3::kms {

namespace {

// A colour's 8-bit channel in a channel of the framebuffer's: its top bits.
std::uint32_t channel(std::uint8_t value, const fb_bitfield& field) {
  if (field.length == 0) return 0;
  // Limits the length to the 8 bits there are, which keeps the shift below from going negative. A
  // 5-bit channel at offset 11 turns 255 into 31, then 0xF800.
  const unsigned length = field.length > 8 ? 8 : field.length;
  return static_cast<std::uint32_t>(value >> (8 - length)) << field.offset;
}

}  // namespace

FbdevOutput::~FbdevOutput() { close(); }

// Serves the destructor and the failure paths of open. Resetting the pointers and the descriptor
// makes a second call do nothing, and is_open() then answers false.
void FbdevOutput::close() {
  if (map_) ::munmap(map_, map_size_);
  if (fd_ >= 0) ::close(fd_);
  map_ = visible_ = target_ = nullptr;
  fd_ = -1;
}

bool FbdevOutput::open(std::string& reason, const char* path) {
  fd_ = ::open(path, O_RDWR | O_CLOEXEC);
  if (fd_ < 0) {
    reason = errno == ENOENT ? std::string("no framebuffer (") + path + ")"
                             : std::string("cannot open ") + path + ": " + std::strerror(errno);
    return false;
  }
  fb_fix_screeninfo fix{};
  fb_var_screeninfo var{};
  if (::ioctl(fd_, FBIOGET_FSCREENINFO, &fix) != 0 || ::ioctl(fd_, FBIOGET_VSCREENINFO, &var) != 0) {
    reason = std::string(path) + " does not answer as a framebuffer: " + std::strerror(errno);
    close();
    return false;
  }
  const char* slash = std::strrchr(path, '/');
  // Takes what follows the last slash: "/dev/fb0" gives "fb0".
  name_ = slash ? slash + 1 : path;
  // The id is a fixed-size array that may be full without a closing null, so the length is
  // bounded.
  id_ = std::string(fix.id, strnlen(fix.id, sizeof fix.id));
  bits_ = static_cast<int>(var.bits_per_pixel);
  stride_ = static_cast<int>(fix.line_length);
  size_ = {static_cast<int>(var.xres), static_cast<int>(var.yres)};
  red_offset_ = static_cast<int>(var.red.offset);
  // The table built below holds finished pixel values, which suits only formats where a pixel is
  // one packed group of red, green and blue bits.
  const bool packed = fix.type == FB_TYPE_PACKED_PIXELS &&
                      (fix.visual == FB_VISUAL_TRUECOLOR || fix.visual == FB_VISUAL_DIRECTCOLOR);
  if (!packed || (bits_ != 16 && bits_ != 24 && bits_ != 32) || size_.width <= 0 || size_.height <= 0) {
    reason = std::string(path) + " (" + id_ + ") is in a format of " + std::to_string(bits_) +
             " bits a pixel that is not packed true colour";
    close();
    return false;
  }
  const std::size_t bytes = static_cast<std::size_t>(bits_ / 8);
  // The visible area may start some rows down and some pixels in, so both offsets count towards
  // its end. With yoffset 600, height 600 and 3200 bytes a row, the map must hold 3840000 bytes.
  // The check comes before any pointer is formed from these values.
  const std::size_t end = (static_cast<std::size_t>(var.yoffset) + static_cast<std::size_t>(size_.height)) *
                          fix.line_length;
  map_size_ = fix.smem_len;
  if (end > map_size_ || static_cast<std::size_t>(var.xoffset + var.xres) * bytes > fix.line_length) {
    reason = std::string(path) + " reports a visible area larger than its memory";
    close();
    return false;
  }
  void* map = ::mmap(nullptr, map_size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  // mmap reports failure with MAP_FAILED, which is not null; map_ must stay null so that close
  // does not unmap it.
  if (map == MAP_FAILED) {
    reason = std::string("cannot map ") + path + ": " + std::strerror(errno);
    map_ = nullptr;
    close();
    return false;
  }
  map_ = static_cast<std::uint8_t*>(map);
  visible_ = map_ + static_cast<std::size_t>(var.yoffset) * fix.line_length + var.xoffset * bytes;
  // Turns each palette entry into a finished pixel value once, so converting a frame needs just a
  // lookup per pixel.
  for (std::size_t i = 0; i < kPalette.size(); ++i)
    table_[i] = channel(kPalette[i].r, var.red) | channel(kPalette[i].g, var.green) | channel(kPalette[i].b, var.blue);
  if (bits_ == 32) {
    target_ = visible_;
    pitch_ = stride_;
  } else {
    // target_ points into this vector, so it must not be resized while the framebuffer is in use.
    // Its rows have no padding, which makes the pitch four bytes times the width.
    copy_.assign(static_cast<std::size_t>(size_.width) * static_cast<std::size_t>(size_.height), 0);
    target_ = reinterpret_cast<std::uint8_t*>(copy_.data());
    pitch_ = size_.width * 4;
  }
  return true;
}

std::string FbdevOutput::mode_text() const {
  return std::to_string(size_.width) + "x" + std::to_string(size_.height) + ", " + std::to_string(bits_) +
         " bits a pixel (red at bit " + std::to_string(red_offset_) + "), " + std::to_string(stride_) +
         " bytes a row";
}

void FbdevOutput::flush(int first, int end) {
  // At 32 bits the frame was written straight into the map, so there is nothing to copy.
  if (bits_ == 32 || !map_) return;
  // Each value's low bytes, little-endian, as the framebuffer holds them.
  const int bytes = bits_ / 8;
  // Rows past the bottom are cut off by the height test, but first must not be negative.
  for (int y = first; y < end && y < size_.height; ++y) {
    const std::uint32_t* from = copy_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(size_.width);
    // Source rows are size_.width values apart and target rows stride_ bytes apart, so padding at
    // the end of a framebuffer row is left alone.
    std::uint8_t* to = visible_ + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride_);
    for (int x = 0; x < size_.width; ++x, to += bytes) {
      const std::uint32_t v = from[x];
      // At 16 bits a value of 0xF800 is stored as 0x00, then 0xF8; the third byte is written only
      // at 24 bits, where it belongs to the same pixel.
      to[0] = static_cast<std::uint8_t>(v);
      to[1] = static_cast<std::uint8_t>(v >> 8);
      if (bytes == 3) to[2] = static_cast<std::uint8_t>(v >> 16);
    }
  }
}

}  // namespace zirlep3::kms
