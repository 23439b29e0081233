// SPDX-License-Identifier: MIT
#include "drivers/sdl/frame_presenter.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "graphics/palette.h"

namespace zirlep3::sdl {

using screen::convert;
using screen::fit;
using screen::Rect;
using screen::rows_showing;
using x11::frame_for;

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
  // An X server whose pixels are neither 32 nor 16 bits gets SDL's renderer.
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  std::string error;
  if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11 &&
      x11_.open(info.info.x11.display, info.info.x11.window, error))
    return true;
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
  x11_.close();
  drop_texture();
  if (renderer_) SDL_DestroyRenderer(renderer_);
  renderer_ = nullptr;
  window_ = nullptr;
  frame_current_ = false;
}

Size FramePresenter::output_size() const {
  if (x11_.is_open()) return x11_.size();
  int width = 0, height = 0;
  if (renderer_) SDL_GetRendererOutputSize(renderer_, &width, &height);
  return {width, height};
}

void FramePresenter::attach(const PixelView& surface, Size shown) {
  surface_ = surface;
  shown_ = shown;
  frame_current_ = false;
  changed_ = {};
  x11_.attach(surface, shown);
}

void FramePresenter::invalidate() {
  frame_current_ = false;
  x11_.invalidate();
}

void FramePresenter::changed(Span rows) {
  x11_.changed(rows);
  changed_ = screen::joined(changed_, rows);
}

bool FramePresenter::present() {
  if (x11_.is_open()) {
    x11_.present();
    return true;
  }
  if (!renderer_) return true;
  const Size output = output_size();
  if (!presented_ && on_wayland_ && !(output == first_size_) && !present_blank()) return false;
  presented_ = true;
  return present_through_texture(output);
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
