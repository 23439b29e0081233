// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "drivers/screen/frame.h"
#include "drivers/screen/scaling.h"
#include "drivers/x11/x11_image.h"
#include "graphics/surface.h"

namespace zirlep3::x11 {

using screen::Span;

// The picture's palette indices converted into an X11 window, at its size and
// place there (screen::fit), black around it: a whole frame when the window's
// content is no longer the picture as it is now, else only the rows the echo
// changed. The pixels go through X11Image.
class FrameSender {
 public:
  // Takes the window `window` on `display` (a Display*); false with `error`
  // when its visual has no 32-bit pixels.
  bool open(void* display, unsigned long window, std::string& error) { return image_.open(display, window, error); }
  void close();
  bool is_open() const { return image_.is_open(); }
  // The window's size as the X server has it now.
  Size size() const { return image_.size(); }

  // A new picture (none: a black window), `shown` being its size on a 4:3 monitor.
  void attach(const PixelView& surface, Size shown);
  // The whole frame must be drawn again: the picture changed, or what the
  // window showed is gone.
  void invalidate() { frame_current_ = false; }
  // Only these surface rows changed.
  void changed(Span rows);
  // Sends what must be drawn and hands it to the server.
  void present();

 private:
  void send_rows(const screen::Rect& place, Span rows);

  X11Image image_;
  screen::Rect drawn_{};             // where the frame went
  std::vector<std::uint32_t> band_;  // frame rows at the frame's size
  PixelView surface_;
  Size shown_{};
  bool frame_current_ = false;  // the window holds the surface as it is now
  Span changed_{};              // but for these surface rows
};

// The size the picture is converted at where it is shown at `place`: its own
// size on the 4:3 monitor, which a whole-number scale then enlarges, or the
// place itself when it is shrunk.
inline Size frame_for(Size shown, const screen::Rect& place) {
  return place.width < shown.width ? Size{place.width, place.height} : shown;
}

}  // namespace zirlep3::x11
