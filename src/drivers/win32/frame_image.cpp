// SPDX-License-Identifier: MIT
#include "drivers/win32/frame_image.h"

#include "graphics/palette.h"

namespace zirlep3::win32 {

namespace {

// A 32-bit DIB holds blue, green, red and an unused byte, low to high.
const screen::PixelTable& pixel_table() {
  // Built on the first call and kept for the life of the process. Red 0x12, green 0x34 and blue
  // 0x56 give 0x00123456, whose lowest byte is the blue one.
  static const screen::PixelTable table = [] {
    screen::PixelTable t{};
    for (std::size_t i = 0; i < kPalette.size(); ++i)
      t[i] = (std::uint32_t{kPalette[i].r} << 16) | (std::uint32_t{kPalette[i].g} << 8) | kPalette[i].b;
    return t;
  }();
  return table;
}

}  // namespace

// The old image is dropped before the new one is made, so a failure leaves the object empty. After
// a change of size the caller must convert the whole surface again, because no pixels are carried
// over.
bool FrameImage::ensure(Size size) {
  if (bitmap_ && size == size_) return true;
  drop();
  if (size.width <= 0 || size.height <= 0) return false;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = size.width;
  info.bmiHeader.biHeight = -size.height;  // top-down, as the conversion writes rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  dc_ = ::CreateCompatibleDC(nullptr);
  if (!dc_) return false;
  bitmap_ = ::CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &pixels_, nullptr, 0);
  if (!bitmap_) {
    drop();
    return false;
  }
  // The DC's own bitmap is remembered, since drop() has to select it back before the DIB can be
  // deleted.
  previous_ = ::SelectObject(dc_, bitmap_);
  size_ = size;
  return true;
}

void FrameImage::drop() {
  // GDI does not delete a bitmap that is still selected into a DC, hence this order. Clearing the
  // handles below makes a second call harmless.
  if (dc_ && previous_) ::SelectObject(dc_, previous_);
  if (bitmap_) ::DeleteObject(bitmap_);
  if (dc_) ::DeleteDC(dc_);
  dc_ = nullptr;
  bitmap_ = nullptr;
  previous_ = nullptr;
  pixels_ = nullptr;
  size_ = {};
}

void FrameImage::convert(const PixelView& surface) {
  if (!pixels_) return;
  // GDI may still be reading the image; it must be done before it changes.
  ::GdiFlush();
  screen::convert(surface, {pixels_, size_.width * 4, size_, pixel_table()});
}

void FrameImage::convert(const PixelView& surface, Span changed) {
  if (!pixels_) return;
  const Span rows = screen::rows_showing(changed, surface.height, size_.height);
  if (rows.first >= rows.end) return;
  ::GdiFlush();
  // The target pointer starts at the first changed row: with a width of 640 the pitch is 2560
  // bytes, so row 10 begins 25600 bytes in.
  const int pitch = size_.width * 4;
  screen::convert(surface,
                  {static_cast<std::uint8_t*>(pixels_) + static_cast<std::ptrdiff_t>(rows.first) * pitch, pitch,
                   size_, pixel_table()},
                  rows);
}

}  // namespace zirlep3::win32
