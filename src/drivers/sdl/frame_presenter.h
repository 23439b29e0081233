// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "drivers/screen/frame.h"
#include "drivers/screen/scaling.h"
#include "graphics/surface.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace zirlep3::sdl {

using screen::PixelTable;
using screen::Size;
using screen::Span;

// The presentation: the picture's palette indices converted into the window,
// at its size and place there, through SDL's renderer. A frame stays
// converted until the picture changes, so a redraw for the window's sake
// (shown, exposed, moved) costs only the copy to the screen.
class FramePresenter {
 public:
  FramePresenter() = default;
  // Stopping is the owner's call (stop()), as for the window.
  ~FramePresenter() = default;
  FramePresenter(const FramePresenter&) = delete;
  FramePresenter& operator=(const FramePresenter&) = delete;

  // Makes the window's renderer; false with SDL's error.
  bool start(SDL_Window* window);
  void stop();
  // The renderer's output in real pixels.
  Size output_size() const;

  // A new picture, `shown` being its size on a 4:3 monitor.
  void attach(const PixelView& surface, Size shown);
  void detach();
  // The whole picture changed.
  void invalidate() { frame_current_ = false; }
  // Only these surface rows changed.
  void changed(Span rows);
  // What the window shows may be gone (the renderer's targets were reset).
  void targets_lost() { frame_current_ = false; }

  // Shows the picture; false with SDL's error when a step was refused.
  bool present();

 private:
  bool present_blank();
  bool present_in_place(Size output);
  bool present_through_texture(Size output);
  bool update_texture(Size frame);
  bool ensure_texture(Size size);
  void drop_texture();

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  bool software_ = false;  // SDL's software renderer, which presents the window's image
  bool on_wayland_ = false;
  Size first_size_{};       // the output when the renderer was made
  bool presented_ = false;  // whether a frame has gone to the window since
  SDL_Texture* texture_ = nullptr;
  std::uint32_t texture_format_ = 0;
  PixelTable texture_table_{};
  Size texture_size_{};
  void* frame_image_ = nullptr;  // the window's image when it holds the frame instead of the texture
  std::uint32_t image_format_ = 0;
  PixelTable image_table_{};
  PixelView surface_;
  Size shown_{};
  bool frame_current_ = false;  // the texture (or the window's image) holds the surface as it is now
  Span changed_{};              // but for these surface rows
};

}  // namespace zirlep3::sdl
