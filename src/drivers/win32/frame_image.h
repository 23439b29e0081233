// SPDX-License-Identifier: MIT
#pragma once

#include <windows.h>

#include "drivers/screen/frame.h"
#include "drivers/screen/scaling.h"
#include "graphics/surface.h"

namespace zirlep3::win32 {

using screen::Size;
using screen::Span;

// The converted frame: a top-down 32-bit DIB section of the size the picture
// is converted at, selected into a memory DC that GDI draws it from. All of the
// driver's use of the shared conversion is here.
class FrameImage {
 public:
  FrameImage() = default;
  ~FrameImage() { drop(); }
  FrameImage(const FrameImage&) = delete;
  FrameImage& operator=(const FrameImage&) = delete;

  // A DIB of `size`, kept while the size stays; false when GDI refuses it.
  bool ensure(Size size);
  void drop();
  // Converts all of `surface` into the image, or only the image rows that
  // show the surface rows `changed`.
  void convert(const PixelView& surface);
  void convert(const PixelView& surface, Span changed);

  HDC dc() const { return dc_; }
  Size size() const { return size_; }
  explicit operator bool() const { return bitmap_ != nullptr; }

 private:
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ previous_ = nullptr;
  void* pixels_ = nullptr;
  Size size_{};
};

}  // namespace zirlep3::win32
