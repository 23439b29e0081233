// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <vector>

#include "drivers/screen/frame.h"
#include "drivers/screen/scaling.h"
#include "drivers/x11/frame_sender.h"
#include "graphics/surface.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace zirlep3::sdl {

using screen::PixelTable;
using screen::Size;
using screen::Span;

// The presentation: the picture's palette indices converted into the window,
// at its size and place there. On X11 the module sends the pixels itself
// (x11::FrameSender; a server whose pixels are neither 32 nor 16 bits gets SDL's renderer);
// elsewhere they go through SDL's renderer, from a texture that
// stays converted until the picture changes, so a redraw for the window's
// sake (shown, exposed, moved) costs only the copy to the screen.
class FramePresenter {
 public:
  FramePresenter() = default;
  // Stopping is the owner's call (stop()), as for the window.
  ~FramePresenter() = default;
  FramePresenter(const FramePresenter&) = delete;
  FramePresenter& operator=(const FramePresenter&) = delete;

  // Gets the window ready to be drawn into; false with SDL's error.
  bool start(SDL_Window* window);
  void stop();
  // The window's size in real pixels.
  Size output_size() const;

  // A new picture, `shown` being its size on a 4:3 monitor.
  void attach(const PixelView& surface, Size shown);
  // The whole frame must be drawn again: the picture changed, or what the
  // window showed is gone.
  void invalidate();
  // Only these surface rows changed.
  void changed(Span rows);

  // Shows the picture; false with SDL's error when a step was refused.
  bool present();

 private:
  bool present_blank();
  bool present_through_texture(Size output);
  bool update_texture(Size frame);
  bool ensure_texture(Size size);
  void drop_texture();

  SDL_Window* window_ = nullptr;
  x11::FrameSender x11_;
  SDL_Renderer* renderer_ = nullptr;
  bool on_wayland_ = false;
  Size first_size_{};       // the output when the renderer was made
  bool presented_ = false;  // whether a frame has gone to the window since
  SDL_Texture* texture_ = nullptr;
  std::uint32_t texture_format_ = 0;
  PixelTable texture_table_{};
  Size texture_size_{};
  PixelView surface_;
  Size shown_{};
  bool frame_current_ = false;  // the window (or the texture) holds the surface as it is now
  Span changed_{};              // but for these surface rows
};

}  // namespace zirlep3::sdl
