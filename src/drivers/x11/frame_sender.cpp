// SPDX-License-Identifier: MIT
#include "drivers/x11/frame_sender.h"

#include <algorithm>
#include <cstring>

namespace zirlep3::x11 {

using screen::convert;
using screen::fit;
using screen::Rect;
using screen::rows_showing;

void FrameSender::close() {
  image_.close();
  frame_current_ = false;
  band_ = {};
}

void FrameSender::attach(const PixelView& surface, Size shown) {
  surface_ = surface;
  shown_ = shown;
  frame_current_ = false;
  changed_ = {};
}

void FrameSender::changed(Span rows) {
  changed_ = screen::joined(changed_, rows);
}

// A whole frame is drawn at the window's size as the server has it then, the
// black around the picture included; after that only the rows the echo
// changed go again.
void FrameSender::present() {
  if (!frame_current_) {
    const Size output = image_.size();
    const Rect place = surface_.pixels ? fit(shown_, output) : Rect{};
    const int right = place.x + place.width, bottom = place.y + place.height;
    image_.clear({0, 0, output.width, place.y});
    image_.clear({0, bottom, output.width, output.height - bottom});
    image_.clear({0, place.y, place.x, place.height});
    image_.clear({right, place.y, output.width - right, place.height});
    drawn_ = place;
    if (place.width > 0) send_rows(place, {0, frame_for(shown_, place).height});
    frame_current_ = true;
  } else if (drawn_.width > 0) {
    send_rows(drawn_, rows_showing(changed_, surface_.height, frame_for(shown_, drawn_).height));
  }
  changed_ = {};
  image_.flush();
}

// Converts the frame's rows [rows.first, rows.end) a band at a time, enlarges
// each band by the whole-number scale of `place`, and sends it.
void FrameSender::send_rows(const Rect& place, Span rows) {
  const Size frame = frame_for(shown_, place);
  const int scale = place.width / frame.width;
  if (scale > 1 && image_.scales()) {
    // The frame goes at its own size, and the server enlarges it.
    const int step = image_.rows_at_once(frame.width);
    for (int first = rows.first; first < rows.end; first += step) {
      const int count = std::min(step, rows.end - first);
      int pitch = 0;
      void* pixels = image_.band(frame.width, count, pitch);
      convert(surface_, {pixels, pitch, frame, image_.format()}, {first, first + count});
      image_.put_frame(frame, first, count, pitch);
    }
    if (rows.first < rows.end) image_.show_frame(place, frame, rows.first, rows.end);
    return;
  }
  const int step = std::max(1, image_.rows_at_once(place.width) / scale);
  const std::size_t width = static_cast<std::size_t>(frame.width);
  for (int first = rows.first; first < rows.end; first += step) {
    const int count = std::min(step, rows.end - first);
    band_.resize(width * static_cast<std::size_t>(count));
    convert(surface_, {band_.data(), frame.width * 4, frame, image_.format()}, {first, first + count});
    int pitch = 0;
    auto* out = static_cast<std::uint8_t*>(image_.band(place.width, count * scale, pitch));
    for (int row = 0; row < count; ++row) {
      auto* line = reinterpret_cast<std::uint32_t*>(out + static_cast<std::ptrdiff_t>(row) * scale * pitch);
      const std::uint32_t* from = band_.data() + static_cast<std::size_t>(row) * width;
      if (scale == 1) {
        std::copy_n(from, width, line);
      } else {
        for (std::size_t x = 0; x < width; ++x) std::fill_n(line + x * scale, scale, from[x]);
      }
      for (int copy = 1; copy < scale; ++copy)
        std::memcpy(reinterpret_cast<std::uint8_t*>(line) + static_cast<std::ptrdiff_t>(copy) * pitch, line,
                    4 * static_cast<std::size_t>(place.width));
    }
    image_.put(place.x, place.y + first * scale, place.width, count * scale, pitch);
  }
}

}  // namespace zirlep3::x11
