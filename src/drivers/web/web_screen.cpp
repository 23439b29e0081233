// SPDX-License-Identifier: MIT
#include "drivers/web/web_screen.h"

#include <algorithm>
#include <cstring>

#include "graphics/graphics.h"
#include "graphics/modes.h"
#include "graphics/palette.h"

// The page's side, in page.js: the functions it hands the module as its
// "page" imports. The two that wait return a promise; the module's call is
// suspended there (Asyncify) and resumed with the promise's value.
#define ZIRLEP3_PAGE_IMPORT(name) __attribute__((import_module("page"), import_name(#name)))
extern "C" {
ZIRLEP3_PAGE_IMPORT(canvas_width) int page_canvas_width();
ZIRLEP3_PAGE_IMPORT(canvas_height) int page_canvas_height();
// Rows [top, top + rows) of the width x height RGBA picture at pixels, repeated
// by the whole-number scale, with its corner at (x, y) on the canvas.
ZIRLEP3_PAGE_IMPORT(present) void page_present(const void* pixels, int width, int height, int x, int y, int scale,
                                               int top, int rows);
ZIRLEP3_PAGE_IMPORT(break_requested) int page_break_requested();
ZIRLEP3_PAGE_IMPORT(events_waiting) int page_events_waiting();
ZIRLEP3_PAGE_IMPORT(next_event) int page_next_event();
ZIRLEP3_PAGE_IMPORT(key_after_frame) int page_key_after_frame();
}

namespace zirlep3::web {

namespace {

// The page's events: a character code from 32 up, or one of these.
constexpr int kEventRedraw = -1;
constexpr int kEventWake = 0;  // a break was noted
constexpr int kEventBackspace = 8;
constexpr int kEventEnter = 13;

// Canvas pixels are bytes R, G, B, A in memory order.
constexpr screen::PixelTable rgba_table() {
  screen::PixelTable table{};
  for (std::size_t i = 0; i < kPalette.size(); ++i)
    table[i] = kPalette[i].r | kPalette[i].g << 8 | kPalette[i].b << 16 | 0xFFu << 24;
  return table;
}
constexpr screen::PixelTable kTable = rgba_table();

}  // namespace

std::int16_t WebScreen::detect(AdapterInfo& adapter) {
  const int width = page_canvas_width();
  const int height = page_canvas_height();
  if (width <= 0 || height <= 0) return grNotDetected;
  canvas_at_detect_ = {width, height};
  adapter = adapter_ ? *adapter_ : adapter_for(AdapterChoice::native(), width, height);
  return grOk;
}

// The canvas stays black until there is something to show: the page has been
// black since it loaded, and a fresh surface is black too.
std::int16_t WebScreen::attach(Surface& surface, const ModeInfo& mode) {
  surface_ = &surface;
  shown_ = screen::display_size(mode);
  echo_.start(&surface);
  frame_current_ = false;
  canvas_stale_ = true;
  return grOk;
}

void WebScreen::show() {
  frame_current_ = false;
  canvas_stale_ = true;
  present();
}

void WebScreen::release() {
  surface_ = nullptr;
  echo_.start(nullptr);
}

void WebScreen::changed(std::size_t cell) {
  const int top = echo_.cell_top(cell);
  changed_ = screen::joined(changed_, {top, top + screen::TextEcho::kCell});
}

void WebScreen::present() {
  const screen::Span changed = changed_;
  changed_ = {};
  if (!surface_) return;
  const screen::Rect place = screen::fit(shown_, {page_canvas_width(), page_canvas_height()});
  if (place.width <= 0) return;
  // Converted at the shown size, as the screen converts into its texture, and
  // then repeated by the whole-number scale on the page, as the screen's
  // renderer repeats it; a shrunk picture is converted at the size it is shown.
  const screen::Size frame = place.width < shown_.width ? screen::Size{place.width, place.height} : shown_;
  const PixelView view(*surface_);
  const int pitch = frame.width * static_cast<int>(sizeof(std::uint32_t));
  screen::Span rows{0, frame.height};
  bool partial = false;
  if (!frame_current_ || !(frame == frame_size_)) {
    frame_.resize(static_cast<std::size_t>(frame.width) * frame.height);
    screen::convert(view, {frame_.data(), pitch, frame, kTable});
    frame_size_ = frame;
    frame_current_ = true;
  } else if (changed.first < changed.end) {
    const screen::Span shown = screen::rows_showing(changed, surface_->height, frame.height);
    if (shown.first < shown.end)
      screen::convert(view, {frame_.data() + static_cast<std::size_t>(shown.first) * frame.width, pitch, frame, kTable},
                      shown);
    // On a canvas that still shows the rest, those rows alone are put.
    if (!canvas_stale_ && place == placed_) {
      if (shown.first >= shown.end) return;
      rows = shown;
      partial = true;
    }
  } else if (!canvas_stale_ && place == placed_) {
    return;
  }
  placed_ = place;
  canvas_stale_ = false;
  page_present(frame_.data(), frame.width, frame.height, place.x, place.y, place.width / frame.width,
               partial ? rows.first : 0, partial ? rows.end - rows.first : frame.height);
}

Console::Read WebScreen::ReadLn() {
  if (page_break_requested()) return Read::Break;
  // A picture drawn again at a new size shows the line typed on the one before.
  if (echo_.length() == 0) {
    std::string kept;
    for (const char c : typed_)
      if (echo_.put(static_cast<unsigned char>(c))) kept += c;
    typed_ = kept;
  }
  canvas_stale_ = true;
  present();
  bool redraw = false;
  for (;;) {
    const int event = page_next_event();
    if (page_break_requested()) return Read::Break;
    switch (event) {
      case kEventEnter:
        return Read::Line;
      case kEventBackspace:
        if (echo_.length() > 0 && echo_.erase()) {
          typed_.pop_back();
          changed(echo_.length());
          redraw = true;
        }
        break;
      case kEventRedraw:
        if (!adapter_ && !(screen::Size{page_canvas_width(), page_canvas_height()} == canvas_at_detect_)) {
          new_size_ = true;
          return Read::Break;
        }
        // The page cleared the canvas when it resized it.
        canvas_stale_ = true;
        redraw = true;
        break;
      case kEventWake:
        break;
      default:
        // Characters the font has no glyph for are not echoed.
        if (event > 0 && event < 256 && echo_.put(static_cast<unsigned char>(event))) {
          typed_ += static_cast<char>(event);
          changed(echo_.length() - 1);
          redraw = true;
        }
        break;
    }
    // Everything that is waiting is taken before one redraw.
    if (redraw && page_events_waiting() == 0) {
      present();
      redraw = false;
    }
  }
}

// A key counts as waiting when it arrived before the next animation frame.
bool WebScreen::KeyPressed() { return page_key_after_frame() != 0; }

}  // namespace zirlep3::web
