// SPDX-License-Identifier: MIT
#include "graphics/device.h"

#include <algorithm>
#include <cstdint>

#include "graphics/font.h"
#include "graphics/raster.h"

namespace zirlep3 {

void Device::InitGraph(std::int16_t& graph_driver, std::int16_t& graph_mode, std::string_view) {
  // Our drivers are built into the program, so the driver directory names
  // nothing to load; it is accepted for the caller's sake only.
  AdapterInfo found;
  std::int16_t code = graph_driver == Detect ? driver_.detect(found) : grNotDetected;
  if (code == grOk && graph_driver != Detect) code = grNotDetected;
  if (code != grOk) {
    result_ = code;
    graph_driver = code;
    return;
  }
  // An adapter that lacks its own default mode cannot be opened.
  const ModeInfo* mode = found.find_mode(found.default_mode);
  if (!mode) {
    result_ = graph_driver = grNotDetected;
    return;
  }
  const ModeInfo first = *mode;
  adapter_ = std::move(found);
  open_ = true;
  if (const std::int16_t attached = enter_mode(first); attached != grOk) {
    result_ = graph_driver = attached;
    return;
  }
  graph_driver = adapter_.driver;
  graph_mode = adapter_.default_mode;
  result_ = grOk;
}

std::int16_t Device::GraphResult() {
  const std::int16_t code = result_;
  result_ = grOk;
  return code;
}

void Device::SetGraphMode(std::int16_t mode) {
  const ModeInfo* found = open_ ? adapter_.find_mode(mode) : nullptr;
  if (!found) {
    result_ = open_ ? grInvalidMode : grNoInitGraph;
    return;
  }
  if (const std::int16_t attached = enter_mode(*found); attached != grOk) result_ = attached;
}

std::int16_t Device::enter_mode(const ModeInfo& mode) {
  mode_ = mode;
  state_ = DrawState{};
  state_.color = state_.fill_color = static_cast<std::uint16_t>(mode.colors - 1);
  // Every mode entry takes fresh zero-filled memory rather than clearing the
  // old: a picture not yet drawn on is never touched, and so costs nothing.
  // The old picture is freed first, so a huge mode never needs room for two.
  surface_ = Surface();
  surface_ = Surface(mode.width, mode.height, 0);
  const std::int16_t attached = driver_.attach(surface_, mode_);
  // A driver that cannot show the mode leaves nothing to draw on.
  if (attached != grOk) open_ = false;
  return attached;
}

void Device::SetBkColor(std::uint16_t color) {
  if (color >= mode_.colors) {
    result_ = grError;
    return;
  }
  state_.bk_color = color;
}

std::int16_t Device::GetMaxX() { return static_cast<std::int16_t>(mode_.width - 1); }
std::int16_t Device::GetMaxY() { return static_cast<std::int16_t>(mode_.height - 1); }

// Colours wrap to the palette the way the hardware's colour planes do.
std::uint8_t Device::ink(std::uint16_t color) const {
  return static_cast<std::uint8_t>(color % static_cast<unsigned>(mode_.colors ? mode_.colors : 16));
}

void Device::SetColor(std::uint16_t color) { state_.color = color; }

void Device::MoveTo(std::int16_t x, std::int16_t y) {
  state_.cp_x = x;
  state_.cp_y = y;
}

void Device::LineTo(std::int16_t x, std::int16_t y) {
  if (open_) draw_line(surface_, state_.cp_x, state_.cp_y, x, y, ink(state_.color));
  MoveTo(x, y);
}

void Device::Rectangle(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2) {
  if (!open_) return;
  const std::uint8_t c = ink(state_.color);
  draw_line(surface_, x1, y1, x2, y1, c);
  draw_line(surface_, x2, y1, x2, y2, c);
  draw_line(surface_, x2, y2, x1, y2, c);
  draw_line(surface_, x1, y2, x1, y1, c);
}

int Device::vertical_radius(std::uint16_t radius) const {
  return static_cast<int>(static_cast<std::int64_t>(radius) * mode_.aspect / 10000);
}

void Device::Circle(std::int16_t x, std::int16_t y, std::uint16_t radius) {
  if (open_) draw_ellipse(surface_, x, y, radius, vertical_radius(radius), ink(state_.color));
}

void Device::SetFillPattern(const FillPattern& pattern, std::uint16_t color) {
  if (color >= mode_.colors) {
    result_ = grError;
    return;
  }
  state_.fill_pattern = pattern;
  state_.fill_color = color;
}

void Device::PieSlice(std::int16_t x, std::int16_t y, std::uint16_t start_angle, std::uint16_t end_angle,
                      std::uint16_t radius) {
  if (!open_) return;
  const SectorFill fill{&state_.fill_pattern, ink(state_.fill_color), ink(state_.bk_color)};
  draw_sector(surface_, x, y, radius, vertical_radius(radius), start_angle, end_angle, fill, ink(state_.color));
}

void Device::SetTextJustify(std::uint16_t horiz, std::uint16_t vert) {
  if (horiz > RightText || vert > TopText) {
    result_ = grError;
    return;
  }
  state_.text_horiz = horiz;
  state_.text_vert = vert;
}

void Device::SetTextStyle(std::uint16_t font, std::uint16_t direction, std::uint16_t char_size) {
  // Only the built-in font, written left to right, exists here.
  if (font != DefaultFont || direction != HorizDir) {
    result_ = grError;
    return;
  }
  state_.font = font;
  state_.direction = direction;
  state_.char_size = char_size == 0 ? 1 : char_size;
}

void Device::OutTextXY(std::int16_t x, std::int16_t y, std::string_view text) {
  if (!open_) return;
  const std::int64_t cell = std::int64_t{8} * state_.char_size;
  const std::int64_t width = cell * static_cast<std::int64_t>(text.size());
  std::int64_t left = x, top = y;
  if (state_.text_horiz == CenterText) left -= width / 2;
  if (state_.text_horiz == RightText) left -= width;
  if (state_.text_vert == CenterText) top -= cell / 2;
  if (state_.text_vert == BottomText) top -= cell;
  const std::uint8_t c = ink(state_.color);
  // Only the characters whose cells reach the surface cost anything.
  if (left + width <= 0 || left >= surface_.width || top + cell <= 0 || top >= surface_.height) return;
  const std::int64_t first = left < 0 ? -left / cell : 0;
  const std::int64_t last = std::min(static_cast<std::int64_t>(text.size()) - 1, (surface_.width - 1 - left) / cell);
  for (std::int64_t i = first; i <= last; ++i) {
    const Glyph& g = glyph_for(static_cast<unsigned char>(text[static_cast<std::size_t>(i)]));
    draw_glyph(surface_, static_cast<int>(left + i * cell), static_cast<int>(top), g, state_.char_size, c);
  }
}

void Device::ClearDevice() {
  if (!open_) return;
  std::fill(surface_.pixels.begin(), surface_.pixels.end(), ink(state_.bk_color));
  MoveTo(0, 0);
  driver_.show();
}

void Device::CloseGraph() {
  if (!open_) return;
  driver_.release();
  open_ = false;
}

}  // namespace zirlep3
