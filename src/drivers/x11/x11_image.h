// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

#include "drivers/screen/frame.h"
#include "drivers/screen/scaling.h"

namespace zirlep3::x11 {

using screen::PixelTable;
using screen::Rect;
using screen::Size;

// The picture into an X11 window by the core protocol's PutImage, on the
// window's own connection, a band of rows a request: the pixels go out
// through the socket and no memory is shared with the server, so no other
// user can read or change what the window shows, and an X server of any user
// (or a remote one) takes the picture alike. The frame is not kept: a redraw
// converts it again, a band at a time, into one buffer of a band's size.
class X11Image {
 public:
  // Takes the window `window` on the connection `display` (a Display*);
  // false with `error` when its visual has no colour components, or pixels of
  // neither 32 bits nor 16 (which are converted as 32 and packed as they go).
  bool open(void* display, unsigned long window, std::string& error);
  void close();
  bool is_open() const { return display_ != nullptr; }

  // Each palette index as the window's visual shows it.
  const PixelTable& format() const { return format_; }
  // The window's size as the X server has it now (a round trip): a resize
  // after this exposes the window again, so a frame drawn at this size is
  // drawn again at the next if the window manager changes it.
  Size size() const;
  // A buffer for `rows` rows of `width` pixels, and its pitch; rows_at_once()
  // says how many one put() may send.
  void* band(int width, int rows, int& pitch);
  int rows_at_once(int width) const;
  // Sends `rows` rows from band() to the window, their top left at (x, y).
  void put(int x, int y, int width, int rows, int pitch);

  // Whether the server scales by whole numbers itself (the RENDER extension,
  // nearest pixels): the frame is then sent at its own size, not the scale's.
  bool scales() const { return window_picture_ != 0; }
  // Sends `rows` rows from band() into the server's copy of a frame of
  // `frame` pixels, from its row `y`.
  void put_frame(Size frame, int y, int rows, int pitch);
  // Shows the frame's rows [first, end) in the window at `place`, which holds
  // the frame enlarged by a whole number.
  void show_frame(const Rect& place, Size frame, int first, int end);
  // Paints the area black.
  void clear(const Rect& area);
  // Hands what was sent to the X server.
  void flush();

 private:
  void put_into(unsigned long drawable, int x, int y, int width, int rows, int pitch);

  void* display_ = nullptr;  // Display*, the window's
  unsigned long window_ = 0;
  void* gc_ = nullptr;       // GC
  void* visual_ = nullptr;   // Visual*
  int depth_ = 0;
  int bits_per_pixel_ = 32;  // the server's pixels for that depth: 32, or 16
  long max_request_bytes_ = 0;
  const void* render_format_ = nullptr;  // XRenderPictFormat* of the window's visual
  unsigned long window_picture_ = 0;
  unsigned long frame_pixmap_ = 0, frame_picture_ = 0;
  Size frame_size_{};
  int frame_scale_ = 0;
  PixelTable format_{};
  std::vector<std::uint32_t> band_;
};

}  // namespace zirlep3::x11
