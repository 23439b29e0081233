// SPDX-License-Identifier: MIT
#include "drivers/sdl/frame_presenter.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "graphics/palette.h"

namespace zirlep3::sdl {

using screen::convert;
using screen::fit;
using screen::Rect;
using screen::rows_showing;

namespace {

// The first 8-bit-a-channel 32-bit format the renderer takes as it is, so the
// frame needs no second conversion inside SDL and the palette's colours stay exact.
std::uint32_t texture_format_for(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) == 0) {
    for (Uint32 i = 0; i < info.num_texture_formats; ++i) {
      const Uint32 f = info.texture_formats[i];
      if (!SDL_ISPIXELFORMAT_FOURCC(f) && SDL_PIXELTYPE(f) == SDL_PIXELTYPE_PACKED32 &&
          SDL_PIXELLAYOUT(f) == SDL_PACKEDLAYOUT_8888)
        return f;
    }
  }
  return SDL_PIXELFORMAT_ARGB8888;
}

void map_palette(const SDL_PixelFormat* format, PixelTable& table) {
  for (std::size_t i = 0; i < kPalette.size(); ++i)
    table[i] = SDL_MapRGB(format, kPalette[i].r, kPalette[i].g, kPalette[i].b);
}

}  // namespace

bool FramePresenter::start(SDL_Window* window) {
  window_ = window;
  frame_current_ = false;
  // An X server whose pixels are not 32 bits (a 16-bit one) gets SDL's renderer.
  if (std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0 && image_.open(window)) return true;
  renderer_ = SDL_CreateRenderer(window, -1, 0);
  if (!renderer_) return false;
  first_size_ = output_size();
  presented_ = false;
  on_wayland_ = std::strcmp(SDL_GetCurrentVideoDriver(), "wayland") == 0;
  texture_format_ = texture_format_for(renderer_);
  SDL_PixelFormat* format = SDL_AllocFormat(texture_format_);
  if (!format) return false;
  map_palette(format, texture_table_);
  SDL_FreeFormat(format);
  return true;
}

void FramePresenter::stop() {
  image_.close();
  drop_texture();
  if (renderer_) SDL_DestroyRenderer(renderer_);
  renderer_ = nullptr;
  window_ = nullptr;
  frame_current_ = false;
}

Size FramePresenter::output_size() const {
  if (image_.is_open()) return image_.size();
  int width = 0, height = 0;
  if (renderer_) SDL_GetRendererOutputSize(renderer_, &width, &height);
  return {width, height};
}

void FramePresenter::attach(const PixelView& surface, Size shown) {
  surface_ = surface;
  shown_ = shown;
  frame_current_ = false;
  changed_ = {};
}

void FramePresenter::changed(Span rows) {
  changed_ = changed_.first == changed_.end
                 ? rows
                 : Span{std::min(changed_.first, rows.first), std::max(changed_.end, rows.end)};
}

bool FramePresenter::present() {
  if (image_.is_open()) return present_x11();
  if (!renderer_) return true;
  const Size output = output_size();
  if (!presented_ && on_wayland_ && !(output == first_size_) && !present_blank()) return false;
  presented_ = true;
  return present_through_texture(output);
}

// The size the picture is converted at where it is shown at `place`: its own
// size on the 4:3 monitor, which a whole-number scale then enlarges, or the
// place itself when it is shrunk.
namespace {
Size frame_for(Size shown, const Rect& place) {
  return place.width < shown.width ? Size{place.width, place.height} : shown;
}
}  // namespace

// A whole frame is drawn at the window's size as the server has it then, the
// black around the picture included; after that only the rows the echo
// changed go again.
bool FramePresenter::present_x11() {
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
  return true;
}

// Converts the frame's rows [rows.first, rows.end) a band at a time, enlarges
// each band by the whole-number scale of `place`, and sends it.
void FramePresenter::send_rows(const Rect& place, Span rows) {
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

// On Wayland the renderer takes the window's first image when it is made, at
// the size the window was made with, and a resize before anything was
// presented comes into effect only with the next image: the first frame would
// go into an image of the old size, which the compositor shrinks into the
// window. A cleared frame uses up that image, so the picture gets one of the
// window's size.
bool FramePresenter::present_blank() {
  if (SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255) != 0 || SDL_RenderClear(renderer_) != 0) return false;
  SDL_RenderPresent(renderer_);
  return true;
}

bool FramePresenter::present_through_texture(Size output) {
  if (SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255) != 0 || SDL_RenderClear(renderer_) != 0) return false;
  const Rect place = fit(shown_, output);
  // A shrunk picture is converted at the size it is shown, so the renderer
  // only ever scales by whole numbers and the texture never exceeds the screen.
  const Size frame = frame_for(shown_, place);
  if (surface_.pixels && place.width > 0) {
    if (!update_texture(frame)) return false;
    const SDL_Rect to{place.x, place.y, place.width, place.height};
    if (SDL_RenderCopy(renderer_, texture_, nullptr, &to) != 0) return false;
  }
  SDL_RenderPresent(renderer_);
  return true;
}

// Converts the picture into the texture: all of it for a new frame, else only
// the rows that show the cells the echo changed.
bool FramePresenter::update_texture(Size frame) {
  if (!ensure_texture(frame)) return false;
  void* pixels = nullptr;
  int pitch = 0;
  if (!frame_current_) {
    if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) != 0) return false;
    convert(surface_, {pixels, pitch, frame, texture_table_});
    SDL_UnlockTexture(texture_);
    frame_current_ = true;
  } else if (const Span rows = rows_showing(changed_, surface_.height, frame.height); rows.first < rows.end) {
    const SDL_Rect area{0, rows.first, frame.width, rows.end - rows.first};
    if (SDL_LockTexture(texture_, &area, &pixels, &pitch) != 0) {
      frame_current_ = false;
      return false;
    }
    convert(surface_, {pixels, pitch, frame, texture_table_}, rows);
    SDL_UnlockTexture(texture_);
  }
  changed_ = {};
  return true;
}

bool FramePresenter::ensure_texture(Size size) {
  if (texture_ && size == texture_size_) return true;
  drop_texture();
  texture_ = SDL_CreateTexture(renderer_, texture_format_, SDL_TEXTUREACCESS_STREAMING, size.width, size.height);
  if (!texture_) return false;
  texture_size_ = size;
  SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
  // The frame is opaque; a format with an alpha channel must not blend it.
  SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
  return true;
}

void FramePresenter::drop_texture() {
  if (texture_) SDL_DestroyTexture(texture_);
  texture_ = nullptr;
  texture_size_ = {};
  frame_current_ = false;
}

}  // namespace zirlep3::sdl
