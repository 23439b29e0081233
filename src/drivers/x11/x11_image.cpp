// SPDX-License-Identifier: MIT
#include "drivers/x11/x11_image.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrender.h>

#include <algorithm>
#include <bit>
#include <cstdint>

#include "graphics/palette.h"

namespace zirlep3::x11 {

namespace {

// An 8-bit colour component in the bits of `mask`.
std::uint32_t component(unsigned value, unsigned long mask) {
  const auto m = static_cast<std::uint32_t>(mask);
  // countr_zero() gives 32 for a zero mask, and a shift by that much is undefined.
  if (m == 0) return 0;
  const int shift = std::countr_zero(m);
  const std::uint32_t top = m >> shift;
  // Scales 0..255 to 0..top, rounded to nearest. With mask 0xf800 the shift is 11 and top is 31,
  // so 128 becomes (3968 + 127) / 255 = 16, placed as 0x8000. The mask's bits must be adjacent.
  return ((value * top + 127) / 255) << shift;
}

Display* as_display(void* d) { return static_cast<Display*>(d); }

}  // namespace

// display_ is set only after both checks on the visual have passed, so a failed call on a closed
// object leaves is_open() false. The connection and the window stay the caller's.
bool X11Image::open(void* connection, unsigned long window, std::string& error) {
  Display* display = as_display(connection);
  XWindowAttributes attributes{};
  // SDL 2.26 makes its windows direct-colour where it can, with a colour map
  // that passes each component through as it is, so its pixels are made as a true-colour one's.
  if (!XGetWindowAttributes(display, window, &attributes) || !attributes.visual ||
      (attributes.visual->c_class != TrueColor && attributes.visual->c_class != DirectColor)) {
    error = "the window's X visual has no colour components";
    return false;
  }
  // Xlib sends an image as it is when its pixels are the server's for the depth.
  XImage* probe = XCreateImage(display, attributes.visual, static_cast<unsigned>(attributes.depth), ZPixmap, 0,
                               nullptr, 1, 1, 32, 0);
  // The one-pixel image has no data and is never sent; Xlib fills in the bits per pixel the server
  // uses at this depth.
  const int bits = probe ? probe->bits_per_pixel : 0;
  if (probe) XDestroyImage(probe);
  if (bits != 32 && bits != 16) {
    error = "the window's X visual has pixels of neither 32 nor 16 bits";
    return false;
  }
  bits_per_pixel_ = bits;
  const Visual* visual = attributes.visual;
  // A visual deeper than its colours has alpha in the bits left: opaque.
  const unsigned long colours = visual->red_mask | visual->green_mask | visual->blue_mask;
  // With depth 32 and masks covering 0xffffff this is 0xff000000, set in each entry of the table.
  const std::uint32_t alpha = attributes.depth == 32 ? ~static_cast<std::uint32_t>(colours) : 0;
  for (std::size_t i = 0; i < kPalette.size(); ++i)
    format_[i] = component(kPalette[i].r, visual->red_mask) | component(kPalette[i].g, visual->green_mask) |
                 component(kPalette[i].b, visual->blue_mask) | alpha;
  display_ = display;
  window_ = window;
  visual_ = attributes.visual;
  depth_ = attributes.depth;
  // put_into() uses this one GC for the frame pixmap too, which works because the pixmap is made
  // with the window's depth.
  gc_ = XCreateGC(display, window_, 0, nullptr);
  // The server fills what the picture does not cover, and what a resize
  // uncovers, with black.
  XSetWindowBackground(display, window_, 0);
  // Both calls count in units of four bytes, and the extended one returns 0 where the server lacks
  // big requests.
  const long limit = XExtendedMaxRequestSize(display) > 0 ? XExtendedMaxRequestSize(display) : XMaxRequestSize(display);
  max_request_bytes_ = limit * 4;
  int event_base = 0, error_base = 0;
  // Without RENDER or a format for the visual, window_picture_ stays 0 and scales() tells the
  // caller to use put() instead.
  if (XRenderQueryExtension(display, &event_base, &error_base)) {
    if (const XRenderPictFormat* format = XRenderFindVisualFormat(display, attributes.visual)) {
      render_format_ = format;
      window_picture_ = XRenderCreatePicture(display, window_, format, 0, nullptr);
    }
  }
  return true;
}

void X11Image::put_frame(Size frame, int y, int rows, int pitch) {
  Display* display = as_display(display_);
  // A new pixmap starts with undefined contents, so after a change of size all rows must be sent
  // before they are shown. The scale goes back to 0 because the transform belongs to the picture
  // just freed.
  if (!(frame == frame_size_)) {
    if (frame_picture_) XRenderFreePicture(display, frame_picture_);
    if (frame_pixmap_) XFreePixmap(display, frame_pixmap_);
    frame_pixmap_ = XCreatePixmap(display, window_, static_cast<unsigned>(frame.width),
                                  static_cast<unsigned>(frame.height), static_cast<unsigned>(depth_));
    frame_picture_ = XRenderCreatePicture(display, frame_pixmap_, static_cast<const XRenderPictFormat*>(render_format_),
                                          0, nullptr);
    XRenderSetPictureFilter(display, frame_picture_, FilterNearest, nullptr, 0);
    frame_size_ = frame;
    frame_scale_ = 0;
  }
  put_into(frame_pixmap_, 0, y, frame.width, rows, pitch);
}

void X11Image::show_frame(const Rect& place, Size frame, int first, int end) {
  Display* display = as_display(display_);
  // The place must be at least as wide as the frame: a scale of 0 would be divided by below. A
  // 640-pixel frame in a 1920-pixel place gives 3.
  const int scale = place.width / frame.width;
  if (scale != frame_scale_) {
    // Each pixel of the window shows the frame's pixel under its centre.
    const XFixed step = XDoubleToFixed(1.0 / scale);
    // The transform maps window pixels back to frame pixels: at scale 3, window column 4 has its
    // centre at 4.5, which falls on 1.5, in frame column 1.
    XTransform transform{{{step, 0, 0}, {0, step, 0}, {0, 0, XDoubleToFixed(1)}}};
    XRenderSetPictureTransform(display, frame_picture_, &transform);
    frame_scale_ = scale;
  }
  // Source coordinates count in the enlarged picture, hence first * scale on both sides. Rows [10,
  // 20) at scale 3 are 30 window rows, from place.y + 30.
  XRenderComposite(display, PictOpSrc, frame_picture_, None, window_picture_, 0, first * scale, 0, 0, place.x,
                   place.y + first * scale, static_cast<unsigned>(place.width),
                   static_cast<unsigned>((end - first) * scale));
}

// May be called again or before open(): the server's objects are freed only while display_ is set.
void X11Image::close() {
  if (display_) {
    Display* display = as_display(display_);
    if (frame_picture_) XRenderFreePicture(display, frame_picture_);
    if (frame_pixmap_) XFreePixmap(display, frame_pixmap_);
    if (window_picture_) XRenderFreePicture(display, window_picture_);
    if (gc_) XFreeGC(display, static_cast<GC>(gc_));
  }
  frame_picture_ = frame_pixmap_ = window_picture_ = 0;
  // Forgetting the size makes the next put_frame() create a pixmap again after a reopen.
  frame_size_ = {};
  render_format_ = nullptr;
  display_ = nullptr;
  gc_ = nullptr;
  band_ = {};
  // Assigning an empty list keeps the vector's capacity; this asks for the memory back.
  band_.shrink_to_fit();
}

Size X11Image::size() const {
  Window root = 0;
  int x = 0, y = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  // A failed request yields an empty size.
  if (!XGetGeometry(as_display(display_), window_, &root, &x, &y, &width, &height, &border, &depth)) return {};
  return {static_cast<int>(width), static_cast<int>(height)};
}

int X11Image::rows_at_once(int width) const {
  // Bands of about 512 KiB stay in the cache between the conversion and the
  // send, and each fits one request.
  constexpr long kBandBytes = 512 * 1024;
  const long row = std::max(1L, 4L * width);
  // The 64 bytes leave room for the request's header. At width 1920 a row is 7680 bytes, so 512
  // KiB hold 68 rows. Rows count as 32-bit pixels even where 16-bit ones are sent.
  const long bytes = std::min(kBandBytes, max_request_bytes_ - 64);
  return static_cast<int>(std::max(1L, bytes / row));
}

void* X11Image::band(int width, int rows, int& pitch) {
  pitch = 4 * width;
  const std::size_t words = static_cast<std::size_t>(width) * static_cast<std::size_t>(rows);
  // The buffer only grows here, and growing may move it, so a pointer from an earlier call must
  // not be kept.
  if (band_.size() < words) band_.resize(words);
  return band_.data();
}

void X11Image::put(int x, int y, int width, int rows, int pitch) { put_into(window_, x, y, width, rows, pitch); }

// Sends from the start of band_, whichever drawable is the target. On a 16-bit server the packing
// overwrites the converted pixels, so the band must be filled again before another send.
void X11Image::put_into(unsigned long drawable, int x, int y, int width, int rows, int pitch) {
  XImage image{};
  image.width = width;
  image.height = rows;
  image.format = ZPixmap;
  image.data = reinterpret_cast<char*>(band_.data());
  // The pixels are in this machine's byte order; Xlib swaps them if the server's differs.
  image.byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
  image.bitmap_unit = 32;
  image.bitmap_bit_order = image.byte_order;
  image.bitmap_pad = 32;
  image.depth = depth_;
  image.bytes_per_line = pitch;
  image.bits_per_pixel = 32;
  if (bits_per_pixel_ == 16) {
    // A 16-bit server's pixels: each row packed in place, front to back, so
    // no value is overwritten before it is read.
    auto* bytes = reinterpret_cast<std::uint8_t*>(band_.data());
    for (int row = 0; row < rows; ++row) {
      // With width 4 and pitch 16, row 1 is read from byte 16 and written from byte 8.
      const auto* from = reinterpret_cast<const std::uint32_t*>(bytes + static_cast<std::ptrdiff_t>(row) * pitch);
      auto* to = reinterpret_cast<std::uint16_t*>(bytes + static_cast<std::ptrdiff_t>(row) * 2 * width);
      for (int x = 0; x < width; ++x) to[x] = static_cast<std::uint16_t>(from[x]);
    }
    image.bytes_per_line = 2 * width;
    image.bits_per_pixel = 16;
    // Rows are packed without padding: 3 pixels take 6 bytes, which a 32-bit pad would make
    // XInitImage refuse as too short.
    image.bitmap_pad = 16;
  }
  const auto* visual = static_cast<const Visual*>(visual_);
  image.red_mask = visual->red_mask;
  image.green_mask = visual->green_mask;
  image.blue_mask = visual->blue_mask;
  if (!XInitImage(&image)) return;
  // Xlib is done with the pixels when this returns, so the band can be refilled at once.
  XPutImage(as_display(display_), drawable, static_cast<GC>(gc_), &image, 0, 0, x, y, static_cast<unsigned>(width),
            static_cast<unsigned>(rows));
}

void X11Image::clear(const Rect& area) {
  // XClearArea takes a zero width or height as reaching to the window's edge, so an empty area
  // would clear far more than asked.
  if (area.width <= 0 || area.height <= 0) return;
  // False asks for no Expose events, which X11Screen would answer with another whole frame.
  XClearArea(as_display(display_), window_, area.x, area.y, static_cast<unsigned>(area.width),
             static_cast<unsigned>(area.height), False);
}

// Does not wait for the server, so a refusal of these requests may reach x11_failure() only later.
void X11Image::flush() { XFlush(as_display(display_)); }

}  // namespace zirlep3::x11
